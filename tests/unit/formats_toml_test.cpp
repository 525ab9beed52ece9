// The TOML reader: each kind of value, byte-order marks, errors and nesting.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "configloader/formats/formats.hpp"
#include "tests/unit/tree_helpers.hpp"

using configloader::DateTimeKind;
using configloader::Tree;
using configloader::formats::parse_toml;

namespace {

using namespace tree_helpers;

// The rows for true, "true" and 1 differ in nothing but the kind of value, so a reader that loses
// the kind fails here. In the number row 0x1F is 16 + 15 = 31 and 0o17 is 8 + 7 = 15; the last
// value is INT64_MIN, whose digits without the sign do not fit in a signed 64-bit integer. Times
// arrive normalised: a space before the time becomes T and .500 becomes .5.
TEST(TomlReader, DeliversEachKindOfValue) {
    struct {
        const char* input;
        std::string want;
    } cases[] = {
        {"configureoauth = true", M({{"configureoauth", B(true)}})},
        {"configureoauth = \"true\"", M({{"configureoauth", S("true")}})},
        {"configureoauth = 1", M({{"configureoauth", I(1)}})},
        {"a = 0x1F\nb = 0o17\nc = 0b101\nd = -9_223_372_036_854_775_808",
         M({{"a", I(31)}, {"b", I(15)}, {"c", I(5)},
                 {"d", I(INT64_MIN)}})},
        {"a = 1.5\nb = -0.0\nc = 1e3", M({{"a", F(1.5)}, {"b", F(-0.0)},
                                                {"c", F(1000)}})},
        {"a = 'lit\\n'\nb = \"\"\"\nx\\ty\"\"\"",
         M({{"a", S("lit\\n")}, {"b", S("x\ty")}})},
        {"a = 1979-05-27T07:32:00Z\nb = 1979-05-27 07:32:00.500-07:30\n"
         "c = 1979-05-27T07:32:00.999999\nd = 1979-05-27\ne = 07:32:00.25",
         M({{"a", D(DateTimeKind::OffsetDateTime, "1979-05-27T07:32:00Z")},
                 {"b", D(DateTimeKind::OffsetDateTime, "1979-05-27T07:32:00.5-07:30")},
                 {"c", D(DateTimeKind::LocalDateTime, "1979-05-27T07:32:00.999999")},
                 {"d", D(DateTimeKind::LocalDate, "1979-05-27")},
                 {"e", D(DateTimeKind::LocalTime, "07:32:00.25")}})},
        // Mixed arrays, inline tables, dotted keys and tables nest.
        {"a = [1, 'x', [true], {k = 2}]",
         M({{"a", L({I(1), S("x"), L({B(true)}),
                                M({{"k", I(2)}})})}})},
        {"a.b = 1\n[t]\nc.d = 2\n[t.u]\ne = 3",
         M({{"a", M({{"b", I(1)}})},
                 {"t", M({{"c", M({{"d", I(2)}})},
                               {"u", M({{"e", I(3)}})}})}})},
        {"[[p]]\nn = 1\n[[p]]\nn = 2",
         M({{"p", L({M({{"n", I(1)}}), M({{"n", I(2)}})})}})},
        {"\"a.b\" = 1", M({{"a.b", I(1)}})},
        // Non-ASCII text where white space may stand.
        {"s = \"\"\"\\\n\xC2\xA7\"\"\"\nt = '''\n\xC3\xA9'''",
         M({{"s", S("\xC2\xA7")}, {"t", S("\xC3\xA9")}})},
        // Keys are case-sensitive.
        {"A = 1\na = 2", M({{"A", I(1)}, {"a", I(2)}})},
        {"", M({})},
        {"# only a comment\n\n", M({})},
    };
    for (auto& c : cases) {
        auto got = parse_toml(c.input);
        // A failed result has no tree to show, so the assertion must stop the test before the
        // dereference below.
        ASSERT_TRUE(got.ok()) << c.input << ": " << got.error().message;
        EXPECT_EQ(show(*got), c.want) << c.input;
    }
}

// The comparison goes through rendered text because a NaN is unequal to itself, so comparing the
// doubles would fail even for a right result.
TEST(TomlReader, DeliversInfinitiesAndNotANumber) {
    auto got = parse_toml("a = inf\nb = -inf\nc = nan");
    ASSERT_TRUE(got.ok());
    EXPECT_EQ(show(*got), M({{"a", F(INFINITY)}, {"b", F(-INFINITY)}, {"c", F(NAN)}}));
}

TEST(TomlReader, SkipsOneByteOrderMarkOfAnyEncoding) {
    const std::string body = "configureoauth = true\n";
    const std::string want = M({{"configureoauth", B(true)}});
    // The four-byte marks need an explicit length: built from a plain literal, the one that starts
    // with NUL would be empty and the other would shrink to FF FE. FF FE 00 00 also begins with
    // the two-byte mark FF FE, so a reader must try the longer one first or two NUL bytes stay in
    // front of the key.
    for (std::string mark : {std::string("\xEF\xBB\xBF"), std::string("\xFE\xFF"), std::string("\xFF\xFE"),
                             std::string("\x00\x00\xFE\xFF", 4), std::string("\xFF\xFE\x00\x00", 4)}) {
        auto got = parse_toml(mark + body);
        ASSERT_TRUE(got.ok()) << "mark of " << mark.size() << " bytes";
        EXPECT_EQ(show(*got), want);
    }
    EXPECT_FALSE(parse_toml("\xEF\xBB\xBF\xEF\xBB\xBF" + body).ok()) << "a second mark is text";
}

TEST(TomlReader, RejectsEveryError) {
    // 9223372036854775808 is one more than INT64_MAX. In the a.b row the dotted key has already
    // made a table of a, so a plain value for it is a second definition.
    const char* cases[] = {
        "a = 1\na = 2",                 // a key defined twice
        "[t]\n[t]",                     // a table defined twice
        "a.b = 1\na = 2",               //
        "a = ",                         //
        "a = 9223372036854775808",      // out of the integer range
        "a = 1979-02-30",               // no such date
        "a = yes",                      //
        "a = [1,,2]",                   //
        "a = {b = 1,}",                 //
        "a = \"\\q\"",                  // unknown escape
        "a = \"\xFF\"",                 // invalid UTF-8
        "= 1",                          //
        "a = 1 b = 2",                  //
        "a = 1 \xC3\xA9",               // neither white space nor a comment
        "[",                            //
    };
    for (const char* c : cases) EXPECT_FALSE(parse_toml(c).ok()) << c;
}

std::string repeat(std::string_view s, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += s;
    return out;
}

// Joins by append: g++ 12 warns falsely on operator+ over a function's result.
std::string cat(std::initializer_list<std::string_view> parts) {
    // The views may point into strings that repeat returned. Those temporaries live until the end
    // of the full expression holding the call, so the text has to be copied here.
    std::string out;
    for (auto p : parts) out.append(p);
    return out;
}

TEST(TomlReader, BoundsNestingWithACleanFailure) {
    // 99 repeats and the final a make a header of 100 parts, and the next line has a dotted key of
    // 201. Both must be accepted, which keeps the limit from being set too low.
    EXPECT_TRUE(parse_toml(cat({"[", repeat("a.", 99), "a]\nk = 1"})).ok());
    EXPECT_TRUE(parse_toml(cat({repeat("a.", 200), "a = 1"})).ok());
    // Headers, dotted keys, inline tables and arrays far deeper than a stack takes.
    EXPECT_FALSE(parse_toml(cat({"[", repeat("a.", 200000), "a]\nk = 1"})).ok());
    EXPECT_FALSE(parse_toml(cat({repeat("a.", 200000), "a = 1"})).ok());
    // One brace here opens six levels, b to g, so 100000 tables reach 600000 levels; a count of
    // braces alone would miss five sixths of the depth.
    EXPECT_FALSE(parse_toml(cat({"a = ", repeat("{b.c.d.e.f.g = ", 100000), "1", repeat("}", 100000)})).ok());
    EXPECT_FALSE(parse_toml(cat({"a = ", repeat("[", 100000), repeat("]", 100000)})).ok());
    EXPECT_FALSE(parse_toml(cat({"a = ", repeat("[", 1000000)})).ok());
    // Dots inside strings and values add no levels.
    std::string many_floats = cat({"a = [", repeat("1.5, ", 100000), "1.5]\n\"", repeat("x.", 500), "\" = 1"});
    auto got = parse_toml(many_floats);
    ASSERT_TRUE(got.ok());
    // 100000 repeats plus the last 1.5 give 100001 elements.
    EXPECT_EQ(got->root().find("a")->size(), 100001u);
}

}  // namespace
