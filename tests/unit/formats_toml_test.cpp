/*
 * Runs TOML text through parse_toml and checks either the whole Tree that comes back or just that
 * parsing failed. Expected trees are put together with map_of, list_of and the Tree factories, so
 * one comparison covers kinds, nesting and values at once. The inputs exercise value kinds, byte
 * order marks, malformed text and nesting depth. The depth test builds its documents with repeat
 * and cat, since they run to hundreds of kilobytes and more. No state passes between the tests, so
 * their order does not matter.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "configloader/formats/formats.hpp"
#include "tests/unit/tree_helpers.hpp"

using configloader::DateTimeKind;
using configloader::Tree;
using configloader::formats::parse_toml;

namespace {

using tree_helpers::list_of;
using tree_helpers::map_of;

TEST(TomlReader, DeliversEachKindOfValue) {
    // Each row pairs a document with its complete tree, so an extra or missing key fails too.
    // Date-times are expected in one normal form: in `1979-05-27 07:32:00.500-07:30` the space
    // becomes `T` and `.500` shrinks to `.5`. The value of `d` is INT64_MIN, whose magnitude
    // without the sign would not fit a signed 64-bit integer.
    struct {
        const char* input;
        Tree want;
    } cases[] = {
        {"configureoauth = true", map_of({{"configureoauth", Tree::boolean(true)}})},
        {"configureoauth = \"true\"", map_of({{"configureoauth", Tree::string("true")}})},
        {"configureoauth = 1", map_of({{"configureoauth", Tree::integer(1)}})},
        {"a = 0x1F\nb = 0o17\nc = 0b101\nd = -9_223_372_036_854_775_808",
         map_of({{"a", Tree::integer(31)}, {"b", Tree::integer(15)}, {"c", Tree::integer(5)},
                 {"d", Tree::integer(INT64_MIN)}})},
        {"a = 1.5\nb = -0.0\nc = 1e3", map_of({{"a", Tree::floating(1.5)}, {"b", Tree::floating(-0.0)},
                                                {"c", Tree::floating(1000)}})},
        {"a = 'lit\\n'\nb = \"\"\"\nx\\ty\"\"\"",
         map_of({{"a", Tree::string("lit\\n")}, {"b", Tree::string("x\ty")}})},
        {"a = 1979-05-27T07:32:00Z\nb = 1979-05-27 07:32:00.500-07:30\n"
         "c = 1979-05-27T07:32:00.999999\nd = 1979-05-27\ne = 07:32:00.25",
         map_of({{"a", Tree::datetime(DateTimeKind::OffsetDateTime, "1979-05-27T07:32:00Z")},
                 {"b", Tree::datetime(DateTimeKind::OffsetDateTime, "1979-05-27T07:32:00.5-07:30")},
                 {"c", Tree::datetime(DateTimeKind::LocalDateTime, "1979-05-27T07:32:00.999999")},
                 {"d", Tree::datetime(DateTimeKind::LocalDate, "1979-05-27")},
                 {"e", Tree::datetime(DateTimeKind::LocalTime, "07:32:00.25")}})},
        // Mixed arrays, inline tables, dotted keys and tables nest.
        {"a = [1, 'x', [true], {k = 2}]",
         map_of({{"a", list_of({Tree::integer(1), Tree::string("x"), list_of({Tree::boolean(true)}),
                                map_of({{"k", Tree::integer(2)}})})}})},
        {"a.b = 1\n[t]\nc.d = 2\n[t.u]\ne = 3",
         map_of({{"a", map_of({{"b", Tree::integer(1)}})},
                 {"t", map_of({{"c", map_of({{"d", Tree::integer(2)}})},
                               {"u", map_of({{"e", Tree::integer(3)}})}})}})},
        {"[[p]]\nn = 1\n[[p]]\nn = 2",
         map_of({{"p", list_of({map_of({{"n", Tree::integer(1)}}), map_of({{"n", Tree::integer(2)}})})}})},
        {"\"a.b\" = 1", map_of({{"a.b", Tree::integer(1)}})},
        // Non-ASCII text where white space may stand.
        {"s = \"\"\"\\\n\xC2\xA7\"\"\"\nt = '''\n\xC3\xA9'''",
         map_of({{"s", Tree::string("\xC2\xA7")}, {"t", Tree::string("\xC3\xA9")}})},
        // Keys are case-sensitive.
        {"A = 1\na = 2", map_of({{"A", Tree::integer(1)}, {"a", Tree::integer(2)}})},
        {"", Tree::make_map()},
        {"# only a comment\n\n", Tree::make_map()},
    };
    for (auto& c : cases) {
        auto got = parse_toml(c.input);
        // ASSERT leaves the test on a failure, because the next line reads the tree through *got.
        ASSERT_TRUE(got.ok()) << c.input << ": " << got.error().message;
        EXPECT_EQ(*got, c.want) << c.input;
    }
}

TEST(TomlReader, DeliversInfinitiesAndNotANumber) {
    // NaN compares unequal even to itself, so `c` needs std::isnan, and these values are checked
    // one by one rather than against an expected tree.
    auto got = parse_toml("a = inf\nb = -inf\nc = nan");
    ASSERT_TRUE(got.ok());
    EXPECT_EQ(got->map.at("a").f, INFINITY);
    EXPECT_EQ(got->map.at("b").f, -INFINITY);
    EXPECT_TRUE(std::isnan(got->map.at("c").f));
}

TEST(TomlReader, SkipsOneByteOrderMarkOfAnyEncoding) {
    const std::string body = "configureoauth = true\n";
    const Tree want = map_of({{"configureoauth", Tree::boolean(true)}});
    // The four-byte marks need an explicit length: they contain NUL bytes, at which the plain
    // constructor would stop, leaving an empty string and a repeat of the two-byte `FF FE`. That
    // two-byte mark is also a prefix of `FF FE 00 00`, so the longer one has to be recognised
    // first, or two NUL bytes would remain before the key.
    for (std::string mark : {std::string("\xEF\xBB\xBF"), std::string("\xFE\xFF"), std::string("\xFF\xFE"),
                             std::string("\x00\x00\xFE\xFF", 4), std::string("\xFF\xFE\x00\x00", 4)}) {
        // The body stays UTF-8 after every mark: the mark is dropped and does not switch the
        // decoding.
        auto got = parse_toml(mark + body);
        ASSERT_TRUE(got.ok()) << "mark of " << mark.size() << " bytes";
        EXPECT_EQ(*got, want);
    }
    EXPECT_FALSE(parse_toml("\xEF\xBB\xBF\xEF\xBB\xBF" + body).ok()) << "a second mark is text";
}

TEST(TomlReader, RejectsEveryError) {
    // Each row should hold a single mistake, so that its failure can be put down to that one rule.
    // In `a.b = 1` followed by `a = 2`, the dotted key has already made `a` a table, so it cannot
    // become an integer.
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
    std::string out;
    for (auto p : parts) out.append(p);
    return out;
}

TEST(TomlReader, BoundsNestingWithACleanFailure) {
    // A header of 100 parts and a dotted key of 201 parts must pass. The failing inputs lie far
    // above them, so the exact limit is left open between the two.
    EXPECT_TRUE(parse_toml(cat({"[", repeat("a.", 99), "a]\nk = 1"})).ok());
    EXPECT_TRUE(parse_toml(cat({repeat("a.", 200), "a = 1"})).ok());
    // Headers, dotted keys, inline tables and arrays far deeper than a stack takes.
    EXPECT_FALSE(parse_toml(cat({"[", repeat("a.", 200000), "a]\nk = 1"})).ok());
    EXPECT_FALSE(parse_toml(cat({repeat("a.", 200000), "a = 1"})).ok());
    // Every repetition opens one inline table and adds six key parts, so counting brackets alone
    // would understate the depth. The closing braces match, which leaves depth as the reason to
    // fail.
    EXPECT_FALSE(parse_toml(cat({"a = ", repeat("{b.c.d.e.f.g = ", 100000), "1", repeat("}", 100000)})).ok());
    EXPECT_FALSE(parse_toml(cat({"a = ", repeat("[", 100000), repeat("]", 100000)})).ok());
    // With nothing closed, a recursive parser would descend a million levels before it met the end
    // of the input.
    EXPECT_FALSE(parse_toml(cat({"a = ", repeat("[", 1000000)})).ok());
    // Dots inside strings and values add no levels.
    std::string many_floats = cat({"a = [", repeat("1.5, ", 100000), "1.5]\n\"", repeat("x.", 2000), "\" = 1"});
    auto got = parse_toml(many_floats);
    ASSERT_TRUE(got.ok());
    // The document holds over 100,000 dots at a real depth of two or so; the count is the 100,000
    // repeated numbers plus the last `1.5`.
    EXPECT_EQ(got->map.at("a").list.size(), 100001u);
}

}  // namespace
