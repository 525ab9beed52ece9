// UTF-8, hexadecimal digits, the Unicode classes, case mapping and the
// boolean texts.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "text/text.hpp"

namespace {

// Table tests pin down the text functions: a row pairs an input with the results wanted, and a
// loop runs the function under test on it. The EXPECT checks carry on after a failure, so one run
// reports every bad row, and the value streamed after a check tells which row it was. Most
// non-ASCII text is spelled as byte escapes, which keeps the exact UTF-8 bytes visible. The tests
// share no state and can run in any order.
TEST(Decode, ValidAndInvalidSequences) {
    struct {
        std::string in;
        char32_t rune;
        // Bytes consumed. Bad input consumes one byte however much of a sequence was there, so
        // "\xe2\x82" gives 1 and decoding resumes at \x82.
        std::size_t size;
    } cases[] = {
        {"a", 'a', 1},
        {"\xc3\xa9", 0xE9, 2},
        {"\xe2\x82\xac", 0x20AC, 3},
        {"\xf0\x9f\x98\x80", 0x1F600, 4},
        {"\xef\xbf\xbd", 0xFFFD, 3},          // U+FFFD written out is valid
        {"\xc0\x80", 0xFFFD, 1},              // overlong
        {"\xe0\x80\xaf", 0xFFFD, 1},          // overlong
        {"\xed\xa0\x80", 0xFFFD, 1},          // surrogate
        {"\xf4\x90\x80\x80", 0xFFFD, 1},      // above U+10FFFF
        {"\xf5\x80\x80\x80", 0xFFFD, 1},
        {"\x80", 0xFFFD, 1},                  // lone continuation
        {"\xe2\x82", 0xFFFD, 1},              // cut short
        {"\xc3(", 0xFFFD, 1},
        {"\xff", 0xFFFD, 1},
    };
    for (const auto& c : cases) {
        text::Decoded d = text::decode(c.in);
        EXPECT_EQ(d.rune, c.rune) << c.in;
        EXPECT_EQ(d.size, c.size) << c.in;
        // The rune alone can't tell an error from a real U+FFFD; the size decides. "\xef\xbf\xbd"
        // gives size 3 and is valid, "\xff" gives the same rune with size 1 and is not.
        EXPECT_EQ(d.invalid(), c.rune == 0xFFFD && c.size == 1) << c.in;
    }
    // The second argument is a byte offset: 1 skips the 'a' and lands on \xc3.
    EXPECT_EQ(text::decode("a\xc3\xa9", 1).rune, 0xE9u);
    EXPECT_TRUE(text::valid("h\xc3\xa9llo \xef\xbf\xbd"));
    EXPECT_FALSE(text::valid("ok\xed\xa0\x80"));
    EXPECT_FALSE(text::valid_at("a\xff", 1));
}

TEST(Encode, RoundTripsAndReplacesImpossibleCodes) {
    // The first and last code of each encoded length: one byte up to 0x7F, two up to 0x7FF, three
    // up to 0xFFFF, four up to 0x10FFFF.
    for (char32_t c : {0x0u, 0x7Fu, 0x80u, 0x7FFu, 0x800u, 0xFFFFu, 0x10000u, 0x10FFFFu}) {
        std::string s = text::encode(c);
        text::Decoded d = text::decode(s);
        EXPECT_EQ(d.rune, c);
        // For code 0 the string must hold one NUL byte, not be empty.
        EXPECT_EQ(d.size, s.size());
    }
    EXPECT_EQ(text::encode(0xD800), "\xef\xbf\xbd");
    EXPECT_EQ(text::encode(0x110000), "\xef\xbf\xbd");
}

TEST(HexDigits, BothCasesAndNothingAround) {
    for (char c = '0'; c <= '9'; ++c) EXPECT_EQ(text::hex_digit_value(c), c - '0');
    for (int v = 10; v < 16; ++v) {
        EXPECT_EQ(text::hex_digit_value(text::kLowerHex[v]), v);
        EXPECT_EQ(text::hex_digit_value(text::kUpperHex[v]), v);
    }
    // The direct neighbours of the three digit ranges catch off-by-one bounds. '\xff' is negative
    // where char is signed, which catches its use as a table index.
    for (char c : {'/', ':', '@', 'G', '`', 'g', ' ', '\xff'}) EXPECT_FALSE(text::is_hex_digit(c)) << c;
}

TEST(CountChars, InvalidByteCountsAsOne) {
    struct {
        std::string in;
        std::size_t want;
    } cases[] = {{"", 0}, {"abc", 3}, {"h\xc3\xa9llo", 5}, {"\xff\xfe", 2}, {"\xe2\x82", 2}, {"\xf0\x9f\x98\x80!", 2}};
    // Counting agrees with decode's one-byte step over bad input: the cut-short "\xe2\x82" makes
    // 2, while the five bytes of the last row make a four-byte character and '!', also 2.
    for (const auto& c : cases) EXPECT_EQ(text::count_chars(c.in), c.want) << c.in;
}

// Data from a later Unicode version fails the rows for 12.1 and 13.0, whose codes must stay
// unassigned here; data older than 12.0 fails the Wancho row.
TEST(Classes, AsOfUnicode12) {
    struct {
        char32_t c;
        // The plain space is the one row where printable and graphic differ.
        bool letter, digit, printable, graphic, space;
    } cases[] = {
        {'a', true, false, true, true, false},
        {'_', false, false, true, true, false},
        {'5', false, true, true, true, false},
        {' ', false, false, true, false, true},
        {'\t', false, false, false, false, true},
        {0x7F, false, false, false, false, false},
        {0x85, false, false, false, false, true},
        {0xA0, false, false, false, false, true},     // no-break space: Zs, not printable
        {0xE9, true, false, true, true, false},
        {0x0663, false, true, true, true, false},     // Arabic-Indic three
        {0x0301, false, false, true, true, false},    // combining acute: a mark
        {0x20AC, false, false, true, true, false},
        {0x2028, false, false, false, false, true},
        {0x3000, false, false, false, false, true},
        {0xFEFF, false, false, false, false, false},
        {0xFFFD, false, false, true, true, false},
        {0x1F600, false, false, true, true, false},
        {0xE0001, false, false, false, false, false},  // language tag: Cf
        {0xD800, false, false, false, false, false},
        {0x32FF, false, false, false, false, false},   // Unicode 12.1
        {0x1FAD0, false, false, false, false, false},  // Unicode 13.0 symbol
        {0x08BE, false, false, false, false, false},   // Unicode 13.0 letter
        {0x1E2C0, true, false, true, true, false},     // Wancho, Unicode 12.0
        {0x110000, false, false, false, false, false},
    };
    for (const auto& c : cases) {
        // The cast is needed because C++20 streams reject char32_t; std::hex matches the table's
        // notation.
        EXPECT_EQ(text::is_letter(c.c), c.letter) << std::hex << static_cast<unsigned>(c.c);
        EXPECT_EQ(text::is_digit(c.c), c.digit) << std::hex << static_cast<unsigned>(c.c);
        EXPECT_EQ(text::is_printable(c.c), c.printable) << std::hex << static_cast<unsigned>(c.c);
        EXPECT_EQ(text::is_graphic_ls(c.c), c.graphic) << std::hex << static_cast<unsigned>(c.c);
        EXPECT_EQ(text::is_space(c.c), c.space) << std::hex << static_cast<unsigned>(c.c);
    }
}

TEST(CaseMapping, SimpleMappingsCharacterByCharacter) {
    EXPECT_EQ(text::to_lower(U'A'), U'a');
    EXPECT_EQ(text::to_upper(U'\u00e9'), U'\u00c9');
    EXPECT_EQ(text::to_lower(U'\u212a'), U'k');  // Kelvin sign
    EXPECT_EQ(text::to_upper(U'\u00df'), U'\u00df');  // no simple upper case
    EXPECT_EQ(text::to_upper(U'\u019b'), U'\u019b');  // its upper case came after 12.0
    EXPECT_EQ(text::to_lower("ConfigureOAuth"), "configureoauth");
    EXPECT_EQ(text::to_upper("section.name"), "SECTION.NAME");
    EXPECT_EQ(text::to_lower("\xc3\x89T\xc3\x89"), "\xc3\xa9t\xc3\xa9");
    // The literals are split because a hex escape takes every hex digit that follows, so "\xffb"
    // would be one escape. The invalid byte must come through unchanged, not as U+FFFD.
    EXPECT_EQ(text::to_upper("a\xff" "b"), "A\xff" "B");
}

// Length here means characters, not bytes: "k" has one byte and the Kelvin sign three, yet they
// match. "ab" and "abc" are tried both ways round, so stopping at the end of either string is
// caught.
TEST(EqualFold, SameOrbitSameLength) {
    struct {
        std::string a, b;
        bool want;
    } cases[] = {
        {"ConfigureOAuth", "configureoauth", true},
        {"k", "\xe2\x84\xaa", true},          // Kelvin sign
        {"K", "\xe2\x84\xaa", true},
        {"s", "\xc5\xbf", true},              // long s
        {"\xcf\x82", "\xce\xa3", true},       // final sigma, capital sigma
        {"\xc3\x9f", "\xe1\xba\x9e", true},   // sharp s, capital sharp s
        {"i", "\xc4\xb0", false},             // dotted capital I has no simple fold
        {"I", "\xc4\xb1", false},
        {"ab", "abc", false},
        {"abc", "ab", false},
        {"", "", true},
        {"a", "b", false},
        {"\xff", "\xfe", true},               // both count as U+FFFD
    };
    for (const auto& c : cases) EXPECT_EQ(text::equal_fold(c.a, c.b), c.want) << c.a << " / " << c.b;
}

TEST(ParseBool, AcceptsExactlyTheTwelveTexts) {
    struct {
        std::string text;
        // Empty means rejected, which must stay distinct from an accepted false.
        std::optional<bool> want;
    } cases[] = {
        {"1", true},  {"t", true},  {"T", true},  {"TRUE", true},  {"True", true},  {"true", true},
        {"0", false}, {"f", false}, {"F", false}, {"FALSE", false}, {"False", false}, {"false", false},
        {"", std::nullopt},    {"yes", std::nullopt}, {"tRUE", std::nullopt}, {" true", std::nullopt},
        {"2", std::nullopt},   {"on", std::nullopt},  {"true\n", std::nullopt},
    };
    // Comparing optionals checks presence as well as value: "0" must hold false, "yes" must hold
    // nothing. Lowering the case first would wrongly accept "tRUE", and trimming would accept "
    // true".
    for (const auto& c : cases) EXPECT_EQ(text::parse_bool(c.text), c.want) << c.text;
}

}  // namespace
