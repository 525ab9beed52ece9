// The YAML reader: scalar resolution, keys, merge keys, aliases and the
// limits on depth and alias expansion.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <ostream>
#include <string>
#include <utility>

#include "configloader/formats/formats.hpp"
#include "tests/unit/tree_helpers.hpp"

namespace {

using configloader::Tree;
using configloader::formats::parse_yaml;
using namespace tree_helpers;

// Appends its pieces; a chain of + over temporaries trips a false warning of g++ 12.
template <class... Piece>
std::string cat(const Piece&... pieces) {
    // The fold over the comma operator appends the pieces in argument order. They are held by
    // reference, so temporaries passed in need to live no longer than the call.
    std::string s;
    (s.append(pieces), ...);
    return s;
}

// The rows negate this constant for the negative infinity, so one definition serves both signs.
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The value of key v in a document that gives it `text` as written.
std::string value_of(const std::string& text) {
    // The prefix puts the text one level below the root. An empty text gives a key without a
    // value, and a block scalar such as "|\n  yes\n" brings its own indentation of two blanks,
    // which keeps its lines under v.
    auto r = parse_yaml("v: " + text + "\n");
    // A failure comes back as text that matches no expected value, so the row fails with the
    // reader's message in the output and the remaining rows still run.
    if (!r) return "<failed: " + r.error().message + ">";
    return at(r->root(), "v");
}

// What text stands for depends on the loop that reads it: the value of v through value_of, the
// value of t in the merge table, or a whole document where it goes straight to parse_yaml.
struct Case {
    const char* text;
    std::string want;
};

// An integer takes the first type that holds it: signed 64-bit, then unsigned, then double.
// 9223372036854775807 stays signed, 9223372036854775808 becomes unsigned and 18446744073709551616
// a double. A negative number has no unsigned step, so -9223372036854775809 goes straight to the
// nearest double, -2^63. The same ladder holds in the other bases: 0x1 followed by sixteen zeros
// is 16^16 = 2^64, hence a double.
TEST(YamlResolve, PlainScalarsTakeTheYaml11Types) {
    // A near miss falls back to text instead of failing. 017 is octal, 8 + 7 = 15, but 08 is text
    // because 8 is no octal digit. An exponent needs both a point in the mantissa and a sign of
    // its own: 1.5e+3 is 1500, while 1.5e3 and 1e5 stay text.
    const Case cases[] = {
        // booleans, every form, and capitalisations that are not one
        {"y", B(true)}, {"Y", B(true)}, {"yes", B(true)}, {"Yes", B(true)}, {"YES", B(true)},
        {"true", B(true)}, {"True", B(true)}, {"TRUE", B(true)}, {"on", B(true)}, {"On", B(true)},
        {"ON", B(true)}, {"n", B(false)}, {"N", B(false)}, {"no", B(false)}, {"No", B(false)},
        {"NO", B(false)}, {"false", B(false)}, {"False", B(false)}, {"FALSE", B(false)},
        {"off", B(false)}, {"Off", B(false)}, {"OFF", B(false)},
        {"tRUE", S("tRUE")}, {"oN", S("oN")}, {"yEs", S("yEs")}, {"nO", S("nO")}, {"oFF", S("oFF")},
        {"t", S("t")}, {"f", S("f")}, {"yess", S("yess")},
        // null
        {"", N()}, {"~", N()}, {"null", N()}, {"Null", N()}, {"NULL", N()},
        {"nULL", S("nULL")}, {"nil", S("nil")}, {"~~", S("~~")},
        // decimal integers
        {"0", I(0)}, {"-0", I(0)}, {"+0", I(0)}, {"42", I(42)}, {"+42", I(42)}, {"-42", I(-42)},
        {"1_000_000", I(1000000)}, {"1__0", I(10)},
        {"9223372036854775807", I(INT64_MAX)}, {"-9223372036854775808", I(INT64_MIN)},
        {"9223372036854775808", U(9223372036854775808ULL)}, {"18446744073709551615", U(UINT64_MAX)},
        {"18446744073709551616", F(18446744073709551616.0)}, {"-9223372036854775809", F(-9223372036854775808.0)},
        {"100000000000000000000000", F(1e23)},
        // other bases
        {"0x1F", I(31)}, {"0xff", I(255)}, {"-0x1A", I(-26)}, {"+0x_1_0", I(16)},
        {"0xFFFFFFFFFFFFFFFF", U(UINT64_MAX)}, {"0x1_0000_0000_0000_0000", F(18446744073709551616.0)},
        {"0o17", I(15)}, {"-0o17", I(-15)}, {"017", I(15)}, {"-017", I(-15)}, {"0_7", I(7)}, {"00", I(0)},
        {"0o2000000000000000000000", F(18446744073709551616.0)},
        {"0b101", I(5)}, {"-0b11", I(-3)}, {"0b1_0", I(2)},
        {"0b10000000000000000000000000000000000000000000000000000000000000000", F(18446744073709551616.0)},
        // near misses of integers
        {"08", S("08")}, {"0x", S("0x")}, {"0x_", S("0x_")}, {"0xG", S("0xG")}, {"0X1F", S("0X1F")},
        {"0o8", S("0o8")}, {"0b2", S("0b2")}, {"0B1", S("0B1")}, {"_1", S("_1")}, {"+", S("+")},
        {"--1", S("--1")}, {"1 2", S("1 2")}, {"12abc", S("12abc")}, {"1:30", S("1:30")},
        {"190:20:30", S("190:20:30")}, {"1,000", S("1,000")},
        // floating-point numbers
        {"1.5", F(1.5)}, {"-1.5", F(-1.5)}, {"+1.5", F(1.5)}, {".5", F(0.5)}, {"-.5", F(-0.5)},
        {"1.", F(1.0)}, {"0.0", F(0.0)}, {"1_000.5", F(1000.5)}, {"1.000_5", F(1.0005)},
        {"1.5e+3", F(1500.0)}, {"1.5E-3", F(0.0015)}, {"6.8523015e+5", F(685230.15)},
        {"1.0e+999", F(kInf)}, {"-1.0e+999", F(-kInf)}, {"1.0e-999", F(0.0)},
        {".inf", F(kInf)}, {".Inf", F(kInf)}, {".INF", F(kInf)}, {"+.inf", F(kInf)},
        {"-.inf", F(-kInf)}, {"-.Inf", F(-kInf)}, {"-.INF", F(-kInf)},
        {".nan", F(kNaN)}, {".NaN", F(kNaN)}, {".NAN", F(kNaN)},
        // near misses of floats
        {"1e5", S("1e5")}, {"1.5e3", S("1.5e3")}, {"1.5e+", S("1.5e+")}, {"1.2.3", S("1.2.3")},
        {".", S(".")}, {"._", S("._")}, {"-.", S("-.")}, {"_1.5", S("_1.5")}, {"1.5x", S("1.5x")},
        {".iNf", S(".iNf")}, {".infinity", S(".infinity")}, {"inf", S("inf")}, {"-.nan", S("-.nan")},
        {".Nan", S(".Nan")}, {"nan", S("nan")}, {"1.5_e+3", F(1500.0)},
        // timestamps stay as written
        {"2001-12-14", S("2001-12-14")}, {"2001-12-14t21:59:43.10-05:00", S("2001-12-14t21:59:43.10-05:00")},
        {"2001-12-14 21:59:43.10 -5", S("2001-12-14 21:59:43.10 -5")}, {"2002-12-14T00:00:00Z", S("2002-12-14T00:00:00Z")},
        // anything else
        {"hello world", S("hello world")}, {"=", S("=")}, {"<<", S("<<")},
    };
    for (const auto& c : cases) EXPECT_EQ(value_of(c.text), c.want) << "input: " << c.text;
}

// Quoting switches resolution off, so '' is the empty text here although a missing value is null
// in the table above. The block rows also fix the line end: | keeps the final newline and |- drops
// it.
TEST(YamlResolve, QuotedAndBlockScalarsAreText) {
    const Case cases[] = {
        {"'on'", S("on")}, {"\"true\"", S("true")}, {"'1'", S("1")}, {"\"0x10\"", S("0x10")},
        {"'~'", S("~")}, {"''", S("")}, {"\"1.5\"", S("1.5")}, {"'.inf'", S(".inf")},
        {"|\n  yes\n", S("yes\n")}, {"|-\n  12\n", S("12")}, {">-\n  null\n", S("null")},
        {"\"a\\tb\"", S("a\tb")}, {"'it''s'", S("it's")},
    };
    for (const auto& c : cases) EXPECT_EQ(value_of(c.text), c.want) << "input: " << c.text;
}

// A tag decides the type in place of the quotes, so !!int "12" is a number. The lone ! forces
// text, and so does an application's tag on a scalar, while the entries inside a collection tagged
// that way still resolve: a in !local {a: 1} is the integer 1. Binary content may be broken over
// lines; aGVs and bG8h join to eight characters, which decode to the six bytes of hello!.
TEST(YamlResolve, ExplicitTagsAreHonoured) {
    const Case cases[] = {
        {"!!str yes", S("yes")}, {"!!str 12", S("12")}, {"!!str", S("")}, {"! on", S("on")},
        {"!!int \"12\"", I(12)}, {"!!int 0x10", I(16)}, {"!!int 18446744073709551615", U(UINT64_MAX)},
        {"!!bool 'on'", B(true)}, {"!!bool \"No\"", B(false)},
        {"!!float 1", F(1.0)}, {"!!float '1.5'", F(1.5)}, {"!!float -.inf", F(-kInf)},
        {"!!null ''", N()}, {"!!null ~", N()}, {"!!null", N()},
        {"!!binary aGVsbG8=", S("hello")}, {"!!binary |\n  aGVs\n  bG8h\n", S("hello!")},
        {"!!timestamp 2001-12-14", S("2001-12-14")},
        {"!<tag:yaml.org,2002:int> '7'", I(7)}, {"!!map {a: 1}", M({{"a", I(1)}})},
        {"!!seq [1]", L({I(1)})}, {"!!set {a}", M({{"a", N()}})},
        // tags of an application's own do not change the value
        {"!local 12", S("12")}, {"!local {a: 1}", M({{"a", I(1)}})},
    };
    for (const auto& c : cases) EXPECT_EQ(value_of(c.text), c.want) << "input: " << c.text;
}

// With a standard tag there is no fallback to text or to a wider type. 99999999999999999999 would
// be a double when plain, yet it exceeds the unsigned range and so fails as !!int; 1e5 is text
// when plain and so fails as !!float. The binary rows cover a length that is no multiple of four,
// too much padding, and padding in the middle.
TEST(YamlResolve, AValueThatCannotTakeItsTagFails) {
    const char* cases[] = {
        "!!int 1.5", "!!int abc", "!!int ''", "!!int 99999999999999999999", "!!bool 1", "!!bool tRUE",
        "!!float abc", "!!float 1e5", "!!null x", "!!null 0", "!!binary abc", "!!binary 'a===' ",
        "!!binary 'aGk=aGk='", "!!timestamp yesterday", "!!str [a]", "!!int {a: 1}", "!!seq {a: 1}",
        "!!map [a]", "!!seq x",
    };
    for (const char* c : cases) EXPECT_FALSE(parse_yaml(std::string("v: ") + c + "\n").ok()) << c;
}

TEST(YamlKeys, RootKeysKeepTheTextTheyWereWrittenWith) {
    // Root keys are text, and the spelling survives: 0x10 does not become 16 and 1.50 keeps its
    // zero. A null key becomes the empty text.
    auto r = parse_yaml(
        "yes: 1\n"
        "1: a\n"
        "0x10: b\n"
        "1.50: c\n"
        "'on': d\n"
        "ConfigureOAuth: on\n"
        "\"q\": e\n"
        "&k anchored: f\n"
        "~: g\n");
    ASSERT_TRUE(r.ok()) << r.error().message;
    EXPECT_EQ(show(*r), M({{"yes", I(1)}, {"1", S("a")}, {"0x10", S("b")}, {"1.50", S("c")}, {"on", S("d")},
                     {"ConfigureOAuth", B(true)}, {"q", S("e")}, {"anchored", S("f")}, {"", S("g")}}));

    // An alias used as a key stands for the anchored scalar, so *k repeats the key a and its value
    // 2 replaces 1. The blank before the colon is needed because a colon could otherwise belong to
    // the alias name. A binary key is decoded first: aGk= gives hi.
    const Case null_keys[] = {{"null: x\n", M({{"", S("x")}})}, {"?\n: x\n", M({{"", S("x")}})},
                              {"? ~\n: x\n", M({{"", S("x")}})}, {"&k a: 1\n*k : 2\n", M({{"a", I(2)}})},
                              {"!!binary aGk=: x\n", M({{"hi", S("x")}})},
                              {"v: &k !!binary aGk=\n*k : x\n", M({{"v", S("hi")}, {"hi", S("x")}})},
                              {"&k ~: 1\n*k : 2\n", M({{"", I(2)}})}};
    for (const auto& c : null_keys) {
        auto got = parse_yaml(c.text);
        ASSERT_TRUE(got.ok()) << c.text << ": " << got.error().message;
        EXPECT_EQ(show(*got), c.want) << c.text;
    }
}

// Below the root a key keeps its resolved type, so 1 and '1' are two keys, while 1, 0x1 and 01 are
// one key whose last value, z, stays. Two NaN keys must also count as one, which a plain
// comparison of doubles would not give.
TEST(YamlKeys, NestedKeysArriveAsResolvedValues) {
    const Case cases[] = {
        {"{yes: 1}", K({{B(true), I(1)}})},
        {"{b: 1, c: 2}", M({{"b", I(1)}, {"c", I(2)}})},
        {"{'yes': 1}", M({{"yes", I(1)}})},
        {"{1: x, '1': w}", K({{I(1), S("x")}, {S("1"), S("w")}})},
        {"{~: x, 1.5: w, 18446744073709551615: z}", K({{N(), S("x")}, {F(1.5), S("w")}, {U(UINT64_MAX), S("z")}})},
        {"{1: x, 0x1: y, 01: z, b: w}", K({{I(1), S("z")}, {S("b"), S("w")}})},
        {"[{yes: 1}, {a: 1}]", L({K({{B(true), I(1)}}), M({{"a", I(1)}})})},
        {"{b: {off: 0}}", M({{"b", K({{B(false), I(0)}})}})},
        {"{.nan: 1, .NaN: 2}", K({{F(kNaN), I(2)}})},
    };
    for (const auto& c : cases) EXPECT_EQ(value_of(c.text), c.want) << "input: " << c.text;
}

// The last row hides the list behind an alias, so the check has to look at the node the alias
// stands for and not just at the key as written.
TEST(YamlKeys, CollectionsAsKeysFail) {
    const char* cases[] = {"? [a]\n: 1\n", "? {a: 1}\n: 1\n", "v: {[x]: 1}\n", "v: {{b: 1}: 2}\n",
                           "a: &s [1]\nv: {*s : 1}\n"};
    for (const char* c : cases) EXPECT_FALSE(parse_yaml(c).ok()) << c;
}

// The three repeats sit in the root, in a nested mapping with text keys and in one with integer
// keys, so the later value must win in all three places.
TEST(YamlKeys, ARepeatedKeyTakesTheLaterValue) {
    auto r = parse_yaml("a: 1\nb: 2\na: 3\nn: {x: 1, x: 2}\nk: {1: a, 2: b, 1: c}\n");
    ASSERT_TRUE(r.ok()) << r.error().message;
    EXPECT_EQ(show(*r), M({{"a", I(3)}, {"b", I(2)}, {"n", M({{"x", I(2)}})}, {"k", K({{I(1), S("c")}, {I(2), S("b")}})}}));
}

// Each case is key t of a document that first defines the anchors a, b, c and n.
TEST(YamlMerge, MergeKeysFollowYaml11) {
    // The keys overlap on purpose: a and b share x and u with different values, z exists in b
    // alone, c reaches a through a merge of its own, and n has an integer key that must keep its
    // type when merged.
    const std::string anchors =
        "a: &a {x: 1, u: 1}\n"
        "b: &b {x: 2, u: 2, z: 2}\n"
        "c: &c {<<: *a, w: 3}\n"
        "n: &n {1: one}\n";
    // Take {<<: [*a, *b], z: 9}: x and u come from a as the earlier mapping, b could add z with 2,
    // but the explicit 9 takes precedence. With [*b, *a] the values are b's throughout, since a
    // has no key that b lacks.
    const Case cases[] = {
        {"{<<: *a}", M({{"x", I(1)}, {"u", I(1)}})},
        {"{<<: *a, u: 9}", M({{"x", I(1)}, {"u", I(9)}})},
        {"{u: 9, <<: *a}", M({{"x", I(1)}, {"u", I(9)}})},  // explicit keys win wherever they stand
        {"{<<: [*a, *b]}", M({{"x", I(1)}, {"u", I(1)}, {"z", I(2)}})},  // earlier mappings win
        {"{<<: [*b, *a]}", M({{"x", I(2)}, {"u", I(2)}, {"z", I(2)}})},
        {"{<<: [*a, *b], z: 9}", M({{"x", I(1)}, {"u", I(1)}, {"z", I(9)}})},
        {"{<<: {q: 1}}", M({{"q", I(1)}})},
        {"{<<: [{q: 1}, *a]}", M({{"q", I(1)}, {"x", I(1)}, {"u", I(1)}})},
        {"{<<: *c}", M({{"x", I(1)}, {"u", I(1)}, {"w", I(3)}})},  // merges inside merged mappings
        {"{<<: []}", M({})},
        {"{!!merge <<: *a}", M({{"x", I(1)}, {"u", I(1)}})},
        {"{'<<': *a}", M({{"<<", M({{"x", I(1)}, {"u", I(1)}})}})},  // a quoted << is an ordinary key
        {"{<<: *n, b: 2}", K({{I(1), S("one")}, {S("b"), I(2)}})},
        {"[{<<: *a}]", L({M({{"x", I(1)}, {"u", I(1)}})})},
        {"{x: 0, x: 5, <<: *a}", M({{"x", I(5)}, {"u", I(1)}})},
    };
    for (const auto& c : cases) {
        auto r = parse_yaml(anchors + "t: " + c.text + "\n");
        ASSERT_TRUE(r.ok()) << c.text << ": " << r.error().message;
        // Reading t alone keeps the four anchor mappings, which are also keys of the root, out of
        // the expected text.
        EXPECT_EQ(at(r->root(), "t"), c.want) << "t: " << c.text;
    }
}

// The same mapping is seen two ways: as the value of base its keys are true and 1, but merged into
// the root they are yes and 0x1. The written form of a key therefore has to stay available until a
// merge uses it.
TEST(YamlMerge, RootMergeBringsKeysAsWritten) {
    auto r = parse_yaml("base: &b {yes: 1, 0x1: 2, own: 0}\n<<: *b\nown: 3\n");
    ASSERT_TRUE(r.ok()) << r.error().message;
    EXPECT_EQ(show(*r), M({{"base", K({{B(true), I(1)}, {I(1), I(2)}, {S("own"), I(0)}})},
                     {"yes", I(1)}, {"0x1", I(2)}, {"own", I(3)}}));
}

TEST(YamlMerge, AMergeValueOtherThanMappingsFails) {
    // A merge takes a mapping or a list whose items are mappings, one level deep. In [*s] the item
    // is itself a list, so it fails although the list holds a mapping.
    const char* cases[] = {"t: {<<: 1}\n", "t: {<<: ~}\n", "t: {<<: [1]}\n", "t: {<<: [[{a: 1}]]}\n",
                           "s: &s [{a: 1}]\nt: {<<: [*s]}\n", "s: &s x\nt: {<<: *s}\n"};
    for (const char* c : cases) EXPECT_FALSE(parse_yaml(c).ok()) << c;
    // A sequence of mappings behind one alias is a sequence of mappings.
    auto r = parse_yaml("s: &s [{a: 1}, {a: 2, b: 2}]\nt: {<<: *s}\n");
    ASSERT_TRUE(r.ok()) << r.error().message;
    EXPECT_EQ(at(r->root(), "t"), M({{"a", I(1)}, {"b", I(2)}}));
}

TEST(YamlMerge, AnAnchoredMergeListIsAListOfItsMaps) {
    auto r = parse_yaml("t: {<<: &s [{a: 1}, *m]}\nm: &m {c: 3}\n");
    EXPECT_FALSE(r.ok());  // *m before its anchor
    // The anchor sits on the merge list itself, so the list must be remembered as an ordinary
    // value too: l repeats it as a list and u merges it a second time.
    r = parse_yaml(
        "m: &m {c: 3}\n"
        "t: {<<: &s [{a: 1}, {a: 2, B: 2}, *m], own: 0}\n"
        "l: *s\n"
        "u: {<<: *s}\n");
    ASSERT_TRUE(r.ok()) << r.error().message;
    const Tree::Value root = r->root();
    EXPECT_EQ(at(root, "t"), M({{"a", I(1)}, {"B", I(2)}, {"c", I(3)}, {"own", I(0)}}));
    // Merging must leave the list untouched: its second item still has a with 2, though a is 1 in
    // t, where the first item took precedence.
    EXPECT_EQ(at(root, "l"), L({M({{"a", I(1)}}), M({{"a", I(2)}, {"B", I(2)}}), M({{"c", I(3)}})}));
    EXPECT_EQ(at(root, "u"), M({{"a", I(1)}, {"B", I(2)}, {"c", I(3)}}));
}

TEST(YamlAlias, AliasesRepeatTheAnchoredNode) {
    // Aliases nest here: m holds l, which holds s. The value of copy is taken before s2 redefines
    // the anchor, so it keeps true, while after sees the text second.
    auto r = parse_yaml(
        "s: &s on\n"
        "l: &l [1, *s]\n"
        "m: &m {k: *l}\n"
        "copy: [*s, *l, *m]\n"
        "s2: &s 'second'\n"  // a later anchor of the same name hides the earlier
        "after: *s\n");
    ASSERT_TRUE(r.ok()) << r.error().message;
    std::string l = L({I(1), B(true)});
    EXPECT_EQ(at(r->root(), "copy"), L({B(true), l, M({{"k", l}})}));
    EXPECT_EQ(at(r->root(), "after"), S("second"));
}

// An anchor counts from the end of its node onwards. An alias inside that node would expand
// without end, through a list, a mapping value or a merge alike.
TEST(YamlAlias, UnknownAndSelfContainingAnchorsFail) {
    const char* cases[] = {"a: *nothing\n", "a: *later\nb: &later 1\n", "a: &x [*x]\n", "a: &x {b: *x}\n",
                           "a: &x {<<: *x}\n"};
    for (const char* c : cases) EXPECT_FALSE(parse_yaml(c).ok()) << c;
}

// Reading has to stop at the end of the first document. The rest may hold broken syntax, a bad
// directive, an undefined alias or bytes that are not UTF-8, so even a check of the encoding over
// the whole input would fail these rows. In the row with two markers in a row the first document
// is empty, which gives an empty tree and not a: 1.
TEST(YamlDocument, OnlyTheFirstDocumentCounts) {
    const Case cases[] = {
        {"a: 1\n---\nb: 2\n", M({{"a", I(1)}})},
        {"---\na: 1\n...\n---\nb: 2\n", M({{"a", I(1)}})},
        {"a: 1\n--- [unclosed\n", M({{"a", I(1)}})},
        {"a: 1\n---\n: : ]]] {\n", M({{"a", I(1)}})},
        {"a: 1\n...\n%BAD directive\n", M({{"a", I(1)}})},
        {"a: 1\n---\nb: \xff\xfe\x01\n", M({{"a", I(1)}})},
        {"a: 1\n...\n\xff\x01\n", M({{"a", I(1)}})},
        {"a: 1\n---\n*undefined\n", M({{"a", I(1)}})},
        {"---\n---\na: 1\n", M({})},
        {"%YAML 1.1\n---\na: 1\n", M({{"a", I(1)}})},
    };
    for (const auto& c : cases) {
        auto r = parse_yaml(c.text);
        ASSERT_TRUE(r.ok()) << c.text << ": " << r.error().message;
        EXPECT_EQ(show(*r), c.want) << c.text;
    }
}

TEST(YamlDocument, TheRootMustBeAMappingOrNull) {
    // A null root counts as an empty mapping.
    const char* empty[] = {"", "# only a comment\n", "\n\n", "~\n", "null\n", "---\n", "--- ~\n",
                           "{}\n", "!!map {}\n", "!!null\n"};
    for (const char* c : empty) {
        auto r = parse_yaml(c);
        ASSERT_TRUE(r.ok()) << c << ": " << r.error().message;
        EXPECT_EQ(show(*r), M({})) << c;
    }
    // Quotes and !!str turn '~', '' and the missing value into text, so none of them passes as a
    // null root.
    const char* fail[] = {"[1]\n", "- a\n", "hello\n", "'~'\n", "''\n", "1\n", "!!seq []\n", "!!str\n"};
    for (const char* c : fail) EXPECT_FALSE(parse_yaml(c).ok()) << c;
}

// The row with an open brace before --- still belongs to the first document, so the marker does
// not rescue it. The byte 0x01 and invalid UTF-8 fail here, though they are ignored after the
// first document.
TEST(YamlDocument, SyntaxErrorsInTheFirstDocumentFail) {
    const char* cases[] = {"a: [1\n", "a: b: c\n", "a: 'x\n", "a: @x\n", "a:\n\t- x\n", "a: 1\n b: 2\n",
                           "[a]: ]\n", "a: 1\n\x01\n", "a: \xff\n", "a: {b: 1\n---\n", "%YAML 9.9\n---\na: 1\n"};
    for (const char* c : cases) EXPECT_FALSE(parse_yaml(c).ok()) << c;
}

// Widens ASCII text by a zero byte per character: k becomes 00 6B in big-endian order and 6B 00 in
// little-endian. Other characters would come out wrong, so the input must stay below 0x80.
std::string utf16(std::string_view ascii, bool big_endian) {
    std::string out = big_endian ? "\xfe\xff" : "\xff\xfe";
    for (char c : ascii) {
        // The zero is appended as a char because a "\0" literal would count as an empty string and
        // add nothing.
        if (big_endian) out += '\0';
        out += c;
        if (!big_endian) out += '\0';
    }
    return out;
}

TEST(YamlEncoding, Utf8WithOrWithoutMarkAndUtf16WithMark) {
    const std::string doc = "key: on\nlist: [1, two]\n";
    const std::string want = M({{"key", B(true)}, {"list", L({I(1), S("two")})}});
    for (const std::string& bytes : {doc, "\xef\xbb\xbf" + doc, utf16(doc, false), utf16(doc, true)}) {
        auto r = parse_yaml(bytes);
        ASSERT_TRUE(r.ok()) << r.error().message;
        EXPECT_EQ(show(*r), want);
    }
    // A JSON object with a mark reads as YAML.
    auto json = parse_yaml("\xef\xbb\xbf{\"configureoauth\": true, \"n\": 1}");
    ASSERT_TRUE(json.ok()) << json.error().message;
    EXPECT_EQ(show(*json), M({{"configureoauth", B(true)}, {"n", I(1)}}));
    auto r = parse_yaml("\xc3\xa9t\xc3\xa9: \xe2\x82\xac\n");  // été: €
    ASSERT_TRUE(r.ok()) << r.error().message;
    EXPECT_EQ(show(*r), M({{"\xc3\xa9t\xc3\xa9", S("\xe2\x82\xac")}}));
    // UTF-16 without a mark reads as UTF-8 holding NUL bytes.
    EXPECT_FALSE(parse_yaml(utf16(doc, false).substr(2)).ok());
}

TEST(YamlLimits, DeepNestingFailsCleanly) {
    // Flow nesting is tried open and closed, since a reader that recurses could run out of stack
    // before it notices a missing bracket. The outcome wanted is a failed result, not a crash.
    const std::string cases[] = {
        "v: " + std::string(100000, '['),
        "v: " + std::string(100000, '[') + std::string(100000, ']'),
        [] {
            std::string s = "v: ";
            for (int i = 0; i < 100000; ++i) s += "{a: ";
            return s;
        }(),
        [] {
            std::string s = "v:\n";
            // Line i is indented by i blanks, so the text grows with the square of the depth: 2999
            // levels already take about 4.5 million blanks.
            for (int i = 1; i < 3000; ++i) s += std::string(i, ' ') + "a:\n";
            return s;
        }(),
    };
    for (const auto& c : cases) EXPECT_FALSE(parse_yaml(c).ok());
    // Moderate depth is fine.
    auto r = parse_yaml("v: " + std::string(500, '[') + std::string(500, ']') + "\n");
    EXPECT_TRUE(r.ok());
}

// An anchored list nested `inner` deep, used `outer` levels further down.
std::string nested_alias(int inner, int outer) {
    // With inner 2 and outer 1 this gives a: &a [[x]] and b: [*a], so x lies three lists deep when
    // reached through b.
    return cat("a: &a ", std::string(inner, '['), "x", std::string(inner, ']'), "\nb: ", std::string(outer, '['),
               "*a", std::string(outer, ']'), "\n");
}

// `links` mappings, each merging the one before it, after enough plain
// nodes that the expansions stay within the alias budget.
std::string merge_chain(int links) {
    std::string s = "filler: [0";
    for (int i = 0; i < 100000; ++i) s += ",0";
    s += "]\nm0: &m0 {k: 0}\n";
    // m0 is written above, so the loop starts at 1 and links counts m0 as well: 600 links end at
    // m599.
    for (int i = 1; i < links; ++i) {
        std::string n = std::to_string(i), prev = std::to_string(i - 1);
        s += cat("m", n, ": &m", n, " {<<: *m", prev, "}\n");
    }
    return s;
}

// An alias reaches as deep as the node it shares; a merge brings entries to
// the level of the mapping that merges them, however long the chain.
TEST(YamlLimits, DepthCountsWhatAnAliasReaches) {
    // The two depths add up through the alias: 700 + 200 = 900 levels pass and 900 + 200 = 1100 do
    // not. The limit lies between these sums.
    EXPECT_TRUE(parse_yaml(nested_alias(700, 200)).ok());
    EXPECT_FALSE(parse_yaml(nested_alias(900, 200)).ok());
    auto chain = parse_yaml(merge_chain(600));
    ASSERT_TRUE(chain.ok()) << chain.error().message;
    EXPECT_EQ(at(chain->root(), "m599"), M({{"k", I(0)}}));
}

// A few hundred bytes whose aliases would expand to about 10^9 nodes.
std::string alias_bomb() {
    // List a has ten scalars and the eight lists b to i each name the one before ten times, so i
    // stands for 10 * 10^8 = 10^9 scalars.
    std::string s = "a: &a [lol, lol, lol, lol, lol, lol, lol, lol, lol, lol]\n";
    char prev = 'a';
    for (char c = 'b'; c <= 'i'; ++c) {
        s += cat(std::string(1, c), ": &", std::string(1, c), " [");
        for (int i = 0; i < 10; ++i) s += cat(std::string(i ? ", *" : "*"), std::string(1, prev));
        s += "]\n";
        prev = c;
    }
    return s;
}

TEST(YamlLimits, ExcessiveAliasExpansionFails) {
    std::string bomb = alias_bomb();
    // Keeps the input small, so that the failure below cannot come from its size.
    ASSERT_LT(bomb.size(), 1000u);
    EXPECT_FALSE(parse_yaml(bomb).ok());
    // The same through merge keys.
    std::string merges = "m0: &m0 {a: 1, b: 2, c: 3, d: 4, e: 5, f: 6, g: 7, h: 8}\n";
    // A link names the one before it five times, four in x and once in the merge. The four in x
    // alone multiply the count by four per link, which is 4^11 or about 4.2 million at m11.
    for (int i = 1; i < 12; ++i) {
        std::string n = std::to_string(i), p = cat("*m", std::to_string(i - 1));
        merges += cat("m", n, ": &m", n, " {x: [", p, ", ", p, ", ", p, ", ", p, "], <<: ", p, "}\n");
    }
    EXPECT_FALSE(parse_yaml(merges).ok());
}

// `refs` aliases, each to a list of `items` scalars.
std::string aliases(int items, int refs) {
    // For 2 items and 1 use the text is the list [0, 1] under anchor and a single *x under uses.
    std::string s = "anchor: &x [";
    for (int i = 0; i < items; ++i) s += std::string(i ? ", " : "") + std::to_string(i);
    s += "]\nuses:\n";
    for (int i = 0; i < refs; ++i) s += "  - *x\n";
    return s;
}

// Both documents anchor the same list and differ in the number of uses alone, so the verdict
// depends on the ratio of expanded to written nodes and not on the presence of aliases.
TEST(YamlLimits, TheAliasBudgetAllowsAModerateShare) {
    // 200 items used 10 times: about 2,000 expanded nodes against 220 others.
    EXPECT_TRUE(parse_yaml(aliases(200, 10)).ok());
    // Used 1,000 times the expansion passes 99% of about 200,000 nodes.
    EXPECT_FALSE(parse_yaml(aliases(200, 1000)).ok());
}

}  // namespace
