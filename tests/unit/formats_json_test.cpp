// The JSON reader: each kind of value, what is refused, and nesting.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "configloader/formats/formats.hpp"
#include "tests/unit/tree_helpers.hpp"
#include "configloader/formats/json.hpp"

using configloader::Tree;
using configloader::formats::parse_json;
using configloader::formats::parse_json_value;

namespace {

using namespace tree_helpers;

TEST(JsonReader, DeliversEachKindOfValue) {
    struct {
        const char* input;
        std::string want;
    } cases[] = {
        {R"({"a": true, "b": false})", M({{"a", B(true)}, {"b", B(false)}})},
        {R"({"a": null})", M({{"a", N()}})},
        {R"({"a": "x\u00e9\"\\\n"})", M({{"a", S("x\xC3\xA9\"\\\n")}})},
        {R"({"a": "\ud834\udd1e"})", M({{"a", S("\xF0\x9D\x84\x9E")}})},
        // Every number is a double, with or without a fraction.
        {R"({"a": 1, "b": 2.5, "c": -3e2})",
         M({{"a", F(1)}, {"b", F(2.5)}, {"c", F(-300)}})},
        {R"({"a": 18446744073709551616, "b": 9007199254740993})",
         M({{"a", F(18446744073709551616.0)},
                 {"b", F(9007199254740992.0)}})},
        {R"({"a": [1, "x", null, [], {}]})",
         M({{"a", L({F(1), S("x"), N(), L({}),
                                M({})})}})},
        {R"({"a": {"B": {"c.d": 1}}})",
         M({{"a", M({{"B", M({{"c.d", F(1)}})}})}})},
        // A repeated member: the last one wins; keys keep their case here.
        {R"({"k": 1, "K": 2, "k": 3})", M({{"k", F(3)}, {"K", F(2)}})},
        {" \t\r\n{}\n ", M({})},
        {"null", M({})},
    };
    for (auto& c : cases) {
        auto got = parse_json(c.input);
        ASSERT_TRUE(got.ok()) << c.input << ": " << got.error().message;
        EXPECT_EQ(show(*got), c.want) << c.input;
    }
}

TEST(JsonReader, KeepsTheSignOfNegativeZero) {
    for (const char* input : {R"({"a": -0})", R"({"a": -0.0})", R"({"a": [0, "-0", -0]})"}) {
        auto got = parse_json(input);
        ASSERT_TRUE(got.ok()) << input;
        Tree::Value a = *got->root().find("a");
        Tree::Value z = a.kind() == Tree::Kind::List ? a.item(a.size() - 1) : a;
        EXPECT_EQ(z.floating(), 0.0) << input;
        EXPECT_TRUE(std::signbit(z.floating())) << input;
        if (a.kind() == Tree::Kind::List) {
            EXPECT_FALSE(std::signbit(a.item(0).floating()));
        }
    }
}

TEST(JsonReader, RejectsWhatIsNotOneObject) {
    const char* cases[] = {
        "",                          // empty file
        "   ",                       //
        "[1]",                       // top level other than an object or null
        "\"text\"",                  //
        "1",                         //
        "true",                      //
        "\xEF\xBB\xBF{}",            // byte-order mark
        "{} {}",                     // content after the value
        "{}x",                       //
        "{\"a\": 1,}",               // trailing comma
        "{\"a\": 1} // note",        // comments
        "{\"a\": 01}",               // leading zero
        "{\"a\": NaN}",              //
        "{\"a\": 1e400}",            // out of the double range
        "{\"a\": \"\x01\"}",         // raw control character
        "{\"a\": \"\xFF\"}",         // invalid UTF-8
        "{'a': 1}",                  //
    };
    for (const char* c : cases) EXPECT_FALSE(parse_json(c).ok()) << c;
    // The explicit length keeps the NUL in the input. From a bare literal the string would end
    // before it and be the valid file "{}".
    EXPECT_FALSE(parse_json(std::string("{}\0", 3)).ok()) << "NUL after the value";
    EXPECT_FALSE(parse_json(std::string("{\"a\": \"\0\"}", 10)).ok()) << "raw NUL in a string";
}

TEST(JsonReader, GrammarLayerTakesAnyTopLevelValue) {
    auto v = parse_json_value(" [1, {\"a\": null}] ");
    ASSERT_TRUE(v.ok());
    EXPECT_EQ(show(*v), L({F(1), M({{"a", N()}})}));
    auto n = parse_json_value("null");
    ASSERT_TRUE(n.ok());
    EXPECT_EQ(n->root().kind(), Tree::Kind::Null);
}

// The outer object is the first level, so the loops add depth - 1 more: nested(3, "[", "]") gives
// {"a":[[1]]}. The number in the middle adds no level.
std::string nested(std::size_t depth, std::string_view open, std::string_view close) {
    std::string s = "{\"a\":";
    for (std::size_t i = 1; i < depth; ++i) s += open;
    s += "1";
    for (std::size_t i = 1; i < depth; ++i) s += close;
    return s + "}";
}

TEST(JsonReader, BoundsNestingWithACleanFailure) {
    using configloader::formats::kMaxDepth;
    EXPECT_TRUE(parse_json(nested(kMaxDepth, "[", "]")).ok());
    EXPECT_TRUE(parse_json(nested(kMaxDepth, "{\"a\":", "}")).ok());
    EXPECT_FALSE(parse_json(nested(kMaxDepth + 1, "[", "]")).ok());
    // Far deeper than any stack would take, closed or not.
    EXPECT_FALSE(parse_json(nested(1'000'000, "[", "]")).ok());
    EXPECT_FALSE(parse_json(nested(1'000'000, "{\"a\":", "}")).ok());
    EXPECT_FALSE(parse_json(std::string(1'000'000, '[')).ok());
}

TEST(JsonReader, ReadsALargeFlatObject) {
    std::string s = "{";
    for (int i = 0; i < 200000; ++i) s += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":" + std::to_string(i);
    s += "}";
    auto got = parse_json(s);
    ASSERT_TRUE(got.ok());
    EXPECT_EQ(got->root().size(), 200000u);
    EXPECT_EQ(at(got->root(), "k199999"), F(199999));
}

}  // namespace
