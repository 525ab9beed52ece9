// Constants: unquoting strings and characters, and the readings of numbers.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "templating/constants.hpp"

namespace {

// One row of a table: the text handed to the function under test and the exact text outcome() must
// make of its result. Both are std::string, so a row can hold a zero byte by giving a length, as
// the octal row of the string table does.
struct Case {
    std::string input;
    std::string want;  // the value, or "error: " and the message
};

// Folds success and failure into one string, so a single equality check covers both. show runs
// only on success, because a failed result has no value to dereference.
template <class T, class Show>
std::string outcome(const sys::Result<T>& r, Show show) {
    return r ? show(*r) : "error: " + r.error().message;
}

TEST(Unquote, StringsRawStringsAndEscapes) {
    // Literals such as "\xff" "A" are split on purpose: a C++ hex escape takes every hex digit
    // that follows, so joined up the A would become part of the number.
    Case cases[] = {
        {"\"\"", ""},
        {"\"abc\"", "abc"},
        {"\"\\a\\b\\f\\n\\r\\t\\v\"", "\a\b\f\n\r\t\v"},
        {"\"\\\\ \\\"\"", "\\ \""},
        {"\"\\xff\"", "\xff"},
        {"\"\\xFf\\x41\"", "\xff" "A"},
        {"\"\\377\\101\\000\"", std::string("\xff" "A\0", 3)},
        {"\"\\u00e9\"", "é"},
        {"\"\\U0001F600\"", "\U0001F600"},
        {"\"\\U0010FFFF\"", "\xf4\x8f\xbf\xbf"},
        {"\"\\ud800\"", "\xef\xbf\xbd"},  // a surrogate code
        {"\"\\UDFFF\"", "error: invalid syntax"},
        {"\"\\U0000DFFF\"", "\xef\xbf\xbd"},
        {"\"a\xff" "b\"", "a\xef\xbf\xbd" "b"},  // a byte that is no UTF-8
        {"\"\xc3\xa9\xef\xbf\xbd\"", "é\xef\xbf\xbd"},
        {"\"\xed\xa0\x80\"", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},  // an encoded surrogate: three bad bytes
        {"\"\t\r\"", "\t\r"},
        {"\"'\"", "'"},
        {"`a\r\nb\\n`", "a\nb\\n"},
        {"``", ""},
        {"\"\\q\"", "error: invalid syntax"},
        {"\"\\'\"", "error: invalid syntax"},
        {"\"\\x4\"", "error: invalid syntax"},
        {"\"\\x4g\"", "error: invalid syntax"},
        {"\"\\400\"", "error: invalid syntax"},
        {"\"\\38\"", "error: invalid syntax"},
        {"\"\\u12\"", "error: invalid syntax"},
        {"\"\\U00110000\"", "error: invalid syntax"},
        {"\"\\\"", "error: invalid syntax"},
        {"'a'", "error: invalid syntax"},
        {"\"a", "error: invalid syntax"},
    };
    // The values are already strings, so the lambda passes them through. The input is streamed so
    // that a failing row can be told from the others.
    for (const auto& c : cases)
        EXPECT_EQ(outcome(templating::unquote(c.input), [](const std::string& s) { return s; }), c.want) << c.input;
}

// The value is a code point, shown in decimal. An escaped '\xff' is the number 255, but a raw byte
// ff is broken UTF-8 and reads as 65533, the replacement character.
TEST(Unquote, CharacterConstants) {
    // Two failures are kept apart: a bad escape or an empty constant is invalid syntax, while
    // well-formed content of more than one character is malformed, and that message quotes the
    // whole constant.
    Case cases[] = {
        {"'a'", "97"},
        {"'\\''", "39"},
        {"'\"'", "34"},
        {"'\t'", "9"},
        {"'\\n'", "10"},
        {"'é'", "233"},
        {"'\\xff'", "255"},
        {"'\\377'", "255"},
        {"'\\u00e9'", "233"},
        {"'\\U0001F600'", "128512"},
        {"'\xff'", "65533"},
        {"''", "error: invalid syntax"},
        {"'\\q'", "error: invalid syntax"},
        {"'\\\"'", "error: invalid syntax"},
        {"'\\400'", "error: invalid syntax"},
        {"'ab'", "error: malformed character constant: 'ab'"},
        {"'\\n\\n'", "error: malformed character constant: '\\n\\n'"},
        {"'\xff\xff'", "error: malformed character constant: '\xff\xff'"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(outcome(templating::unquote_char(c.input), [](char32_t v) { return std::to_string(v); }), c.want)
            << c.input;
}

// The readings as "c=(re,im) f=.. i=.. u=..", only those that exist.
std::string show(const templating::NumberReadings& n) {
    std::string out;
    // The space goes in only before a second or later part, so a lone reading such as "c=(0,2)"
    // has no stray blanks that would break the comparison.
    auto add = [&out](std::string part) {
        if (!out.empty()) out += ' ';
        out += part;
    };
    // Seventeen significant digits tell any two doubles apart, and the sign of a zero survives as
    // "-0". The longest result is 24 characters, such as a sign, 17 digits, a point and "e+308",
    // so the buffer has ample room.
    auto num = [](double d) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.17g", d);
        return std::string(buf);
    };
    // The order complex, float, signed, unsigned is fixed here, and the expected strings of the
    // tables depend on it.
    if (n.is_complex) add("c=(" + num(n.complex_value.real()) + "," + num(n.complex_value.imag()) + ")");
    if (n.is_float) add("f=" + num(n.float_value));
    if (n.is_int) add("i=" + std::to_string(n.int_value));
    if (n.is_uint) add("u=" + std::to_string(n.uint_value));
    return out;
}

// A reading exists only where the value fits it. 9223372036854775808 is 2^63, one past the signed
// range, so "i=" drops out, yet with a minus sign it just fits. An explicit plus rules out the
// unsigned reading, while "-0" keeps it.
TEST(Numbers, IntegersAndTheirReadings) {
    Case cases[] = {
        {"0", "f=0 i=0 u=0"},
        {"-0", "f=0 i=0 u=0"},
        {"+7", "f=7 i=7"},
        {"-7", "f=-7 i=-7"},
        {"1_000", "f=1000 i=1000 u=1000"},
        {"0x_1F", "f=31 i=31 u=31"},
        {"0X1f", "f=31 i=31 u=31"},
        {"0o17", "f=15 i=15 u=15"},
        {"017", "f=15 i=15 u=15"},
        {"0_17", "f=15 i=15 u=15"},
        {"0b101", "f=5 i=5 u=5"},
        {"0B_1", "f=1 i=1 u=1"},
        {"-0x10", "f=-16 i=-16"},
        {"9223372036854775807", "f=9.2233720368547758e+18 i=9223372036854775807 u=9223372036854775807"},
        {"-9223372036854775808", "f=-9.2233720368547758e+18 i=-9223372036854775808"},
        {"9223372036854775808", "f=9.2233720368547758e+18 u=9223372036854775808"},
        {"18446744073709551615", "f=1.8446744073709552e+19 u=18446744073709551615"},
        {"0xFFFFFFFFFFFFFFFF", "f=1.8446744073709552e+19 u=18446744073709551615"},
    };
    for (const auto& c : cases) EXPECT_EQ(outcome(templating::read_number(c.input), show), c.want) << c.input;
}

// A float gains integer readings when it is whole and in range: 0x1.8p1 is 1.5 times 2, so 3 in
// all three forms. 9.3e18 lies above 2^63 and keeps only "u=", and 1.8446744073709552e19 is 2^64
// and loses both. Underflow to zero is accepted, overflow is not.
TEST(Numbers, FloatsImaginariesAndFailures) {
    // Underscores may stand between digits: 1_0.2_5e0_1 is 10.25 times 10. "08" looks like an
    // integer but has no octal reading, so it reports overflow, whereas "08.5" and "08i" are read
    // in decimal.
    Case cases[] = {
        {"1.", "f=1 i=1 u=1"},
        {".5", "f=0.5"},
        {"-.5e3", "f=-500 i=-500"},
        {"1e3", "f=1000 i=1000 u=1000"},
        {"1_0.2_5e0_1", "f=102.5"},
        {"0x1p-2", "f=0.25"},
        {"0x1.8p1", "f=3 i=3 u=3"},
        {"0x_1p4", "f=16 i=16 u=16"},
        {"-0.0", "f=-0 i=0 u=0"},
        {"1e-400", "f=0 i=0 u=0"},
        {"4e-320", "f=3.999955468730732e-320"},  // the nearest subnormal
        {"0x1p-1074", "f=4.9406564584124654e-324"},
        {"1.7976931348623157e308", "f=1.7976931348623157e+308"},
        {"9.3e18", "f=9.3e+18 u=9300000000000000000"},
        {"1.8446744073709552e19", "f=1.8446744073709552e+19"},
        {"-9.223372036854775808e18", "f=-9.2233720368547758e+18 i=-9223372036854775808"},
        {"08.5", "f=8.5"},
        {"2i", "c=(0,2)"},
        {"0i", "c=(0,0) f=0 i=0 u=0"},
        {"08i", "c=(0,8)"},
        {"0x1p2i", "c=(0,4)"},
        {"-1.5e1i", "c=(0,-15)"},
        {"08", "error: integer overflow: \"08\""},
        {"18446744073709551616", "error: integer overflow: \"18446744073709551616\""},
        {"-9223372036854775809", "error: integer overflow: \"-9223372036854775809\""},
        {"0x", "error: illegal number syntax: \"0x\""},
        {"0x1.8", "error: illegal number syntax: \"0x1.8\""},
        {"0x1p", "error: illegal number syntax: \"0x1p\""},
        {"1e", "error: illegal number syntax: \"1e\""},
        {"1e400", "error: illegal number syntax: \"1e400\""},
        {"1e99999999999999999999", "error: illegal number syntax: \"1e99999999999999999999\""},
        {"0x1p99999", "error: illegal number syntax: \"0x1p99999\""},
        {"1__0", "error: illegal number syntax: \"1__0\""},
        {"1_", "error: illegal number syntax: \"1_\""},
        {"_1", "error: illegal number syntax: \"_1\""},
        {"1_.5", "error: illegal number syntax: \"1_.5\""},
        {"0x_", "error: illegal number syntax: \"0x_\""},
        {"0b2", "error: illegal number syntax: \"0b2\""},
        {"0o8", "error: illegal number syntax: \"0o8\""},
        {"+", "error: illegal number syntax: \"+\""},
        {"-", "error: illegal number syntax: \"-\""},
        {"+i", "error: illegal number syntax: \"+i\""},
        {"0x1i", "error: illegal number syntax: \"0x1i\""},
        {"0b1.1", "error: illegal number syntax: \"0b1.1\""},
    };
    for (const auto& c : cases) EXPECT_EQ(outcome(templating::read_number(c.input), show), c.want) << c.input;
}

// A zero imaginary part, even a negative one, adds the readings of the real part. A part that
// cannot be scanned gives the general syntax error; one that scans but does not convert is named
// alone, without its final i, so "1+2ei" reports "+2e".
TEST(Numbers, ComplexConstants) {
    Case cases[] = {
        {"1+2i", "c=(1,2)"},
        {"1-2i", "c=(1,-2)"},
        {"-1.5e1+.5i", "c=(-15,0.5)"},
        {"0x1p2+1i", "c=(4,1)"},
        {"3+0i", "c=(3,0) f=3 i=3 u=3"},
        {"-3-0i", "c=(-3,-0) f=-3 i=-3"},
        {"1.5+0i", "c=(1.5,0) f=1.5"},
        {"1e-400+1i", "c=(0,1)"},
        {"0o1+2i", "error: syntax error scanning complex number"},
        {"1+0b1i", "error: syntax error scanning complex number"},
        {"-0O1+2i", "error: syntax error scanning complex number"},
        {"1i+2i", "error: syntax error scanning complex number"},
        {"+i+2i", "error: syntax error scanning complex number"},
        {"0x1+2i", "error: complex part \"0x1\" is not a valid floating-point number"},
        {"-+2i", "error: complex part \"-\" is not a valid floating-point number"},
        {"1+2ei", "error: complex part \"+2e\" is not a valid floating-point number"},
        {"1+i", "error: complex part \"+\" is not a valid floating-point number"},
        {"1e400+1i", "error: complex part \"1e400\" is not a valid floating-point number"},
        {"1__0+1i", "error: complex part \"1__0\" is not a valid floating-point number"},
    };
    for (const auto& c : cases) EXPECT_EQ(outcome(templating::read_complex(c.input), show), c.want) << c.input;
}

// The code point serves as float, signed and unsigned value alike, and a failure to unquote comes
// through with its message unchanged.
TEST(Numbers, CharacterConstantsHaveThreeEqualReadings) {
    Case cases[] = {
        {"'a'", "f=97 i=97 u=97"},
        {"'\\377'", "f=255 i=255 u=255"},
        {"'€'", "f=8364 i=8364 u=8364"},
        {"''", "error: invalid syntax"},
    };
    for (const auto& c : cases) EXPECT_EQ(outcome(templating::read_char_constant(c.input), show), c.want) << c.input;
}

// What the scanner takes as one number part, before it judges the next character.
TEST(Numbers, ScanNumberPartIsLoose) {
    // The result is a plain count of characters with no error case, so these rows need their own
    // type. "0x1e+2" gives 4 because e is a hexadecimal digit there and the plus ends the part,
    // while in "1e+2+3i" the first plus belongs to the exponent. "0b102" stops before the 2, and
    // "1ii" takes a single i.
    struct {
        std::string input;
        std::size_t want;
    } cases[] = {
        {"+", 1}, {"-x", 1}, {"0x", 2}, {"1_", 2}, {"1.2.3", 3}, {"0x1e+2", 4}, {"1e+2+3i", 4},
        {"0x1p+2i", 7}, {"0o17e1", 4}, {"0b102", 4}, {"1ii", 2}, {".5", 2}, {"12a", 2},
    };
    for (const auto& c : cases) EXPECT_EQ(templating::scan_number_part(c.input), c.want) << c.input;
}

}  // namespace
