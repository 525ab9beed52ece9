// Value printing: default forms, type names, print joining, quoting and
// every printf directive and marker.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "printing/printing.hpp"
#include "tests/unit/values.hpp"

namespace {

using printing::Value;

// Takes 64 bits, so character literals and code points pass through it as plain integers: I('\n')
// is 10.
Value I(std::int64_t i) { return Value::integer(i); }
// A byte is a kind of its own, named uint8, and prints differently from an integer in places: %#v
// gives 0x61 for B(97) but 97 for I(97).
Value B(std::uint8_t b) { return Value::byte(b); }
Value D(double d) { return Value::floating(d); }
Value C(double re, double im) { return test_values::complex(re, im); }
// Text with a NUL inside has to come in as a std::string of explicit length, since a literal would
// end at the NUL.
Value S(std::string s) { return test_values::string(std::move(s)); }
Value T(bool b) { return Value::boolean(b); }
Value R(bool b = false) { return test_values::record(b); }
const Value N;  // the absent value

// The format is a std::string, so a row can hold bytes that are not valid UTF-8.
struct Case {
    std::string format;
    std::vector<Value> args;
    std::string want;
};

// A mismatch is reported at the line inside this loop, the same for every table, so the format in
// the message is what identifies the row. The expectation does not abort, and later rows still
// run.
void check(const std::vector<Case>& cases) {
    for (const auto& c : cases) {
        EXPECT_EQ(printing::sprintf(c.format, c.args), c.want) << "format: " << c.format;
    }
}

// Strings pass through byte for byte, even the invalid 0xFF. A complex number prints both parts
// even when one is zero, the second with its sign, and negative zero keeps its minus.
TEST(DefaultForm, EveryKind) {
    struct {
        Value v;
        std::string want;
    } cases[] = {
        {T(true), "true"},
        {T(false), "false"},
        {I(-3), "-3"},
        {I(0), "0"},
        {I(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808"},
        {B(255), "255"},
        {S("h\xc3\xa9\xff"), "h\xc3\xa9\xff"},
        {C(1, 2), "(1+2i)"},
        {C(0, 2), "(0+2i)"},
        {C(1.5, -0.25), "(1.5-0.25i)"},
        {C(-0.0, -0.0), "(-0-0i)"},
        {C(1e6, 1e-5), "(1e+06+1e-05i)"},
        {R(false), "{false}"},
        {R(true), "{true}"},
        {N, "<nil>"},
    };
    for (const auto& c : cases) EXPECT_EQ(printing::format_default(c.v), c.want);
}

// Prints the fewest digits that read back as the same double. The exponent form starts at 1e+06
// and at 1e-05: 100000 and 0.0001 are still written out. 9007199254740993 has no double of its
// own, and the literal already rounds to the even neighbour ending in 992.
TEST(DefaultForm, ShortestFloat) {
    struct {
        double f;
        std::string want;
    } cases[] = {
        {100000.0, "100000"},
        {1000000.0, "1e+06"},
        {0.0001, "0.0001"},
        {0.00001, "1e-05"},
        {-0.0, "-0"},
        {0.0, "0"},
        {1e21, "1e+21"},
        {0.1, "0.1"},
        {3.0, "3"},
        {123456.7, "123456.7"},
        {123456789.0, "1.23456789e+08"},
        {-2.5, "-2.5"},
        {1e100, "1e+100"},
        {0.3, "0.3"},
        {1.0 / 3, "0.3333333333333333"},
        {5e-324, "5e-324"},
        {1e-320, "1e-320"},
        {2.2250738585072014e-308, "2.2250738585072014e-308"},
        {1.7976931348623157e308, "1.7976931348623157e+308"},
        {9007199254740993.0, "9.007199254740992e+15"},
        {123456.0, "123456"},
    };
    for (const auto& c : cases) {
        // The two entry points must agree, so both are held to the same text.
        EXPECT_EQ(printing::format_float(c.f), c.want);
        EXPECT_EQ(printing::format_default(D(c.f)), c.want);
    }
}

// These names also appear inside the printf markers, as in %!d(bool=true), so changing one changes
// that output too.
TEST(TypeName, EveryKind) {
    EXPECT_EQ(printing::type_name(T(true)), "bool");
    EXPECT_EQ(printing::type_name(I(1)), "int");
    EXPECT_EQ(printing::type_name(B(1)), "uint8");
    EXPECT_EQ(printing::type_name(D(1)), "float64");
    EXPECT_EQ(printing::type_name(C(1, 1)), "complex128");
    EXPECT_EQ(printing::type_name(S("")), "string");
    EXPECT_EQ(printing::type_name(R()), "cmd.divovoConfig");
    EXPECT_EQ(printing::type_name(N), "<nil>");
}

// In sprint a blank goes between two neighbours when neither is a string: a, 1, 2, b gives a1 2b.
// The absent value counts as a non-string. In sprintln the kinds do not matter, so empty strings
// still get their blanks, and the newline comes even without operands.
TEST(Print, BlankOnlyBetweenNonStrings) {
    struct {
        std::vector<Value> args;
        std::string print, println;
    } cases[] = {
        {{I(1), I(2), S("a")}, "1 2a", "1 2 a\n"},
        {{S("a"), I(1), I(2), S("b")}, "a1 2b", "a 1 2 b\n"},
        {{N, I(1)}, "<nil> 1", "<nil> 1\n"},
        {{I(1), S("a")}, "1a", "1 a\n"},
        {{S("a"), S("b")}, "ab", "a b\n"},
        {{D(1.5), T(true), R()}, "1.5 true {false}", "1.5 true {false}\n"},
        {{S(""), N, S("")}, "<nil>", " <nil> \n"},
        {{}, "", "\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(printing::sprint(c.args), c.print);
        EXPECT_EQ(printing::sprintln(c.args), c.println);
    }
}

TEST(Quote, TextsCharactersAndUnicode) {
    EXPECT_EQ(printing::quote("a\"b\\c\n\x01\x7f\xff\xc3\xa9\xe2\x80\xa8"),
              "\"a\\\"b\\\\c\\n\\x01\\u007f\\xff\xc3\xa9\\u2028\"");
    EXPECT_EQ(printing::quote(""), "\"\"");
    EXPECT_EQ(printing::quote_rune('t'), "'t'");
    // Just the quote in use is escaped, so ' needs a backslash here and " does not.
    EXPECT_EQ(printing::quote_rune('\''), "'\\''");
    EXPECT_EQ(printing::quote_rune('"'), "'\"'");
    // A surrogate is no character by itself and is replaced by U+FFFD before quoting.
    EXPECT_EQ(printing::quote_rune(0xD800), "'\xef\xbf\xbd'");
    EXPECT_EQ(printing::quote_rune(0x10FFFF), "'\\U0010ffff'");
    // The number has at least four upper-case digits, and the character follows when it is
    // printable; for a newline the number stands alone.
    EXPECT_EQ(printing::format_unicode(0xE9), "U+00E9 '\xc3\xa9'");
    EXPECT_EQ(printing::format_unicode('='), "U+003D '='");
    EXPECT_EQ(printing::format_unicode(0x20AC), "U+20AC '\xe2\x82\xac'");
    EXPECT_EQ(printing::format_unicode('\n'), "U+000A");
    EXPECT_EQ(printing::format_unicode(0x1F600), "U+1F600 '\xf0\x9f\x98\x80'");
}

TEST(Printf, Integers) {
    // A precision gives the least number of digits and turns zero padding off: %08.3d of 5 is 005
    // behind five blanks. With zero padding the sign counts towards the width, so %+05d of 42 is
    // +0042, but a base prefix does not: %#08x of 255 has eight digits after 0x. Negative numbers
    // print in hex as a minus and the magnitude, and the magnitude of INT64_MIN, 2^63, needs an
    // unsigned type.
    check({
        {"%d", {I(5)}, "5"},
        {"%+d", {I(5)}, "+5"},
        {"% d", {I(5)}, " 5"},
        {"%+ d", {I(5)}, "+5"},
        {"%+v", {I(5)}, "5"},
        {"%+ v|% +v", {I(5), I(5)}, " 5| 5"},  // %+v takes the plus away, not the space
        {"%#v", {I(97)}, "97"},
        {"%05d", {I(-42)}, "-0042"},
        {"%+05d", {I(42)}, "+0042"},
        {"% 05d", {I(42)}, " 0042"},
        {"%08.3d", {I(5)}, "     005"},
        {"%.0d", {I(0)}, ""},
        {"%5.0d|%-3.0x|", {I(0), I(0)}, "     |   |"},
        {"%-5d|", {I(42)}, "42   |"},
        {"%-05d|%0-5d|", {I(42), I(42)}, "42   |42   |"},
        {"%5d", {I(-42)}, "  -42"},
        {"%x %X %#x %#X", {I(255), I(255), I(255), I(255)}, "ff FF 0xff 0XFF"},
        {"%x", {I(-255)}, "-ff"},
        {"%#08x", {I(255)}, "0x000000ff"},
        {"%#.3x", {I(10)}, "0x00a"},
        {"%b %#b %#08b", {I(5), I(5), I(5)}, "101 0b101 0b00000101"},
        {"%o %#o %#o %#.3o", {I(8), I(8), I(0), I(8)}, "10 010 0 010"},
        {"%O %#O", {I(8), I(8)}, "0o10 0o010"},
        {"%d", {I(std::numeric_limits<std::int64_t>::min())}, "-9223372036854775808"},
        {"%x", {I(std::numeric_limits<std::int64_t>::min())}, "-8000000000000000"},
        {"%v %d %x %+d", {B(200), B(200), B(255), B(5)}, "200 200 ff +5"},
        {"%#v", {B(97)}, "0x61"},
        {"%.3d", {I(-7)}, "-007"},
    });
}

TEST(Printf, Characters) {
    // Values that are no code point split the verbs: %c prints U+FFFD for them, while %q rejects
    // -1 and 0x110000 with a marker and replaces just the surrogate. %U prints -1 as its 64-bit
    // pattern of sixteen F. Width counts characters, so U+00E9, two bytes long, gets two blanks at
    // width 3.
    check({
        {"%c", {I(65)}, "A"},
        {"%c", {I(0xE9)}, "\xc3\xa9"},
        {"%c|%c|%c", {I(-1), I(0xD800), I(0x110000)}, "\xef\xbf\xbd|\xef\xbf\xbd|\xef\xbf\xbd"},
        {"%5c|%05c|%-3c|%.0c", {I(65), I(65), I(65), I(65)}, "    A|0000A|A  |A"},
        {"%3c", {I(0xE9)}, "  \xc3\xa9"},
        {"%c", {B(97)}, "a"},
        {"%q", {I(65)}, "'A'"},
        {"%q", {I(-1)}, "%!q(int=-1)"},
        {"%q", {I(0x110000)}, "%!q(int=1114112)"},
        {"%q %+q", {I(0xD800), I(0xD800)}, "'\xef\xbf\xbd' '\\ufffd'"},
        {"%q %+q", {I(0xE9), I(0xE9)}, "'\xc3\xa9' '\\u00e9'"},
        {"%q %q %q %q", {I('\''), I('"'), I('\\'), I('\n')}, "'\\'' '\"' '\\\\' '\\n'"},
        {"%q %q %q", {I(0), I(0x7F), I(0xA0)}, "'\\x00' '\\u007f' '\\u00a0'"},
        {"%q %+q", {I(0x1F600), I(0x1F600)}, "'\xf0\x9f\x98\x80' '\\U0001f600'"},
        {"%6q|%-6q|%06q", {I(65), I(65), I(65)}, "   'A'|'A'   |000'A'"},
        {"%q", {B(97)}, "'a'"},
        {"%U", {I(233)}, "U+00E9"},
        {"%#U", {I(233)}, "U+00E9 '\xc3\xa9'"},
        {"%U", {I(-1)}, "U+FFFFFFFFFFFFFFFF"},
        {"%.6U|%.2U", {I(233), I(233)}, "U+0000E9|U+00E9"},
        {"%08U", {I(233)}, "  U+00E9"},
        {"%#U|%#U|%#U", {I(10), I(0x110000), I(0xD800)}, "U+000A|U+110000|U+D800"},
        {"%#-12U|", {I(65)}, "U+0041 'A'  |"},
        {"%#U", {I('\'')}, "U+0027 '''"},
        {"%#U", {I(' ')}, "U+0020 ' '"},
    });
}

TEST(Printf, Booleans) {
    // A wrong verb keeps the width for the value inside the marker: %6d of true pads the four
    // letters by two blanks. A precision has no effect on a boolean.
    check({
        {"%t %v", {T(true), T(false)}, "true false"},
        {"%5t|%-6t|%05t|%.2t", {T(true), T(true), T(true), T(true)}, " true|true  |0true|true"},
        {"%d", {T(true)}, "%!d(bool=true)"},
        {"%6d", {T(true)}, "%!d(bool=  true)"},
        {"%#v %+v", {T(true), T(false)}, "true false"},
    });
}

TEST(Printf, FloatVerbs) {
    // For %g the choice of form follows rounding. 9.99 rounds to 10, whose exponent is 1: with
    // precision 2 that is below the precision and prints 10, with precision 1 it is not and prints
    // 1e+01. %b shows an integer mantissa and a power of two: 1.0 is 2^52 * 2^-52, and 2^60 is
    // 2^52 * 2^8, hence p+8.
    check({
        {"%e", {D(1234.5678)}, "1.234568e+03"},
        {"%E", {D(1234.5678)}, "1.234568E+03"},
        {"%e", {D(0.0)}, "0.000000e+00"},
        {"%.3e", {D(1e100)}, "1.000e+100"},
        {"%.0e", {D(5.0)}, "5e+00"},
        {"%f %F", {D(3.0), D(3.0)}, "3.000000 3.000000"},
        {"%.2f", {D(3.14159)}, "3.14"},
        {"%f", {D(1e20)}, "100000000000000000000.000000"},
        {"%.3f", {D(5e-324)}, "0.000"},
        {"%5.1f", {D(9.96)}, " 10.0"},
        {"%g %g %g", {D(100000.0), D(1e6), D(1e-7)}, "100000 1e+06 1e-07"},
        {"%g %g", {D(0.0), D(-0.0)}, "0 -0"},
        {"%.3g", {D(1234.5678)}, "1.23e+03"},
        {"%.3g %.3g %.3g", {D(100.0), D(1.0), D(1.5)}, "100 1 1.5"},
        {"%.2g %.1g", {D(9.99), D(9.99)}, "10 1e+01"},
        {"%.2g", {D(0.000123456)}, "0.00012"},
        {"%.3g", {D(0.00001234)}, "1.23e-05"},
        {"%G", {D(1e-10)}, "1E-10"},
        {"%.2v %10.3v|", {D(3.14159), D(3.14159)}, "3.1       3.14|"},
        {"%v", {D(1e20)}, "1e+20"},
        {"%x %x %x %x", {D(1.0), D(1.5), D(0.5), D(0.0)}, "0x1p+00 0x1.8p+00 0x1p-01 0x0p+00"},
        {"%X", {D(1.5)}, "0X1.8P+00"},
        {"%x", {D(-0.1)}, "-0x1.999999999999ap-04"},
        {"%x %x", {D(5e-324), D(1e300)}, "0x1p-1074 0x1.7e43c8800759cp+996"},
        {"%.3x", {D(1.0)}, "0x1.000p+00"},
        {"%.20x", {D(1.5)}, "0x1.80000000000000000000p+00"},
        {"%b %b %b", {D(1.0), D(0.0), D(-1.0)}, "4503599627370496p-52 0p-1074 -4503599627370496p-52"},
        {"%b %.3b", {D(std::ldexp(1.0, 60)), D(5e-324)}, "4503599627370496p+8 1p-1074"},
        {"%s", {D(1.5)}, "%!s(float64=1.5)"},
        {"%d", {D(1.0)}, "%!d(float64=1)"},
        {"%.2s", {D(3.14159)}, "%!s(float64=3.1)"},
    });
}

// Rounding to a precision starts from the exact binary value; exact ties
// go to the even digit.
TEST(Printf, FloatRoundingIsExact) {
    // 2.5 lies exactly between 2 and 3 and goes to the even 2, but 0.35 is no tie: its double lies
    // just below 0.35 and gives 0.3. The hex rows follow the same rule: 1.03125 is 0x1.08, halfway
    // between 0x1.0 and 0x1.1, and takes the even 0x1.0, while 1.09375 is 0x1.18 and goes up to
    // 0x1.2. 1.96875 rounds up to 2, so the carry raises the exponent.
    check({
        {"%.0f %.0f %.0f %.0f", {D(0.5), D(1.5), D(2.5), D(3.5)}, "0 2 2 4"},
        {"%.1f %.1f", {D(0.25), D(0.35)}, "0.2 0.3"},
        {"%.2f", {D(1.005)}, "1.00"},
        {"%.2f", {D(2.675)}, "2.67"},
        {"%.0e %.0e", {D(2.5), D(3.5)}, "2e+00 4e+00"},
        {"%.2e", {D(1.125)}, "1.12e+00"},
        {"%.0g %.0g", {D(2.5), D(5.5)}, "2 6"},
        {"%.3g", {D(2.0625)}, "2.06"},
        {"%.20f", {D(0.1)}, "0.10000000000000000555"},
        {"%.30e", {D(5e-324)}, "4.940656458412465441765687928682e-324"},
        {"%.0x %.0x %.0x", {D(1.5), D(2.5), D(1.25)}, "0x1p+01 0x1p+01 0x1p+00"},
        {"%.1x %.1x", {D(1.03125), D(1.09375)}, "0x1.0p+00 0x1.2p+00"},
        {"%.0x", {D(1.96875)}, "0x1p+01"},
    });
}

TEST(Printf, FloatFlags) {
    // Zeros go between the sign and the digits, and the sign uses up one place of the width:
    // -003.142 is eight wide. The sharp flag keeps the trailing zeros of %g up to six significant
    // digits, so 0.001 becomes 0.00100000, but it does not cut a number that needs more, as
    // 123456789 shows. Plus is dropped for %v and kept for %g.
    check({
        {"%8.3f|%-8.2f|", {D(-3.14159), D(3.0)}, "  -3.142|3.00    |"},
        {"%08.3f", {D(-3.14159)}, "-003.142"},
        {"%+.2f|% .2f|%+ .2f", {D(3.0), D(3.0), D(3.0)}, "+3.00| 3.00|+3.00"},
        {"%+08.2f|% 08.2f|%08.2f", {D(3.0), D(3.0), D(3.0)}, "+0003.00| 0003.00|00003.00"},
        {"%-08.2f|", {D(3.0)}, "3.00    |"},
        {"%+v %+g", {D(1.0), D(1.0)}, "1 +1"},
        {"%#.0f %#.0e", {D(3.0), D(3.0)}, "3. 3.e+00"},
        {"%#g %#g %#.3g", {D(1.0), D(0.0), D(1.0)}, "1.00000 0.00000 1.00"},
        {"%#g %#g", {D(123456789.0), D(1e6)}, "1.23456789e+08 1.00000e+06"},
        {"%#g", {D(0.001)}, "0.00100000"},
        {"%#x %#X %#b", {D(1.0), D(1.0), D(1.0)}, "0x1.0000p+00 0X1.P+00 4503599627370496p-52"},
        {"%#v", {D(1.0)}, "1"},
        {"%#d", {D(1.0)}, "%!d(float64=1.00000)"},
        {"%012.4e", {D(-1234.5)}, "-01.2345e+03"},
    });
}

TEST(Printf, Complex) {
    // Flags, width and precision apply to the two parts separately: %6.2f gives two fields of six
    // places, with the parentheses and the i outside them. The plus of the second part takes one
    // of its places, so %08.2f pads 1 to 00001.00 but 2 to +0002.00. A wrong verb gives one marker
    // for the whole number.
    check({
        {"%v", {C(1, 2)}, "(1+2i)"},
        {"%6.2f", {C(1, 2)}, "(  1.00 +2.00i)"},
        {"%+.1f", {C(1, -2)}, "(+1.0-2.0i)"},
        {"% v|%+v", {C(1, 2), C(1, 2)}, "( 1+2i)|(1+2i)"},
        {"%e", {C(1, 2)}, "(1.000000e+00+2.000000e+00i)"},
        {"%08.2f", {C(1, 2)}, "(00001.00+0002.00i)"},
        {"%x", {C(1, 0.5)}, "(0x1p+00+0x1p-01i)"},
        {"%.1f", {C(-0.0, -0.0)}, "(-0.0-0.0i)"},
        {"%d", {C(1, 2)}, "%!d(complex128=(1+2i))"},
        {"%#v", {C(1, 2)}, "(1+2i)"},
    });
}

TEST(Printf, Strings) {
    // For %s width and precision count characters, so %.2s keeps the three bytes of h and U+00E9.
    // For %x the precision counts input bytes and the width counts output: %.1x of hi is 68, and
    // %6x pads 6869 by two blanks. With a space flag the 0x prefix is repeated per byte; empty
    // text gets no prefix.
    check({
        {"%s|%v", {S("hi"), S("hi")}, "hi|hi"},
        {"%5s|%-4s|", {S("\xc3\xa9"), S("\xc3\xa9")}, "    \xc3\xa9|\xc3\xa9   |"},
        {"%.2s", {S("h\xc3\xa9llo")}, "h\xc3\xa9"},
        {"%.0s|%5.1s|%.9s", {S("abc"), S("abc"), S("abc")}, "|    a|abc"},
        {"%05s|%-05s|", {S("abc"), S("abc")}, "00abc|abc  |"},
        {"%d", {S("hi")}, "%!d(string=hi)"},
        {"%5d", {S("hi")}, "%!d(string=   hi)"},
        {"%#v", {S("hi")}, "\"hi\""},
        {"%+v|%+v|%+#v", {S("hi"), B(97), S("hi")}, "hi|97|\"hi\""},  // only sharp quotes or prefixes
        {"%x|% x|%#x|%# X|%X", {S("hi"), S("hi"), S("hi"), S("hi"), S("hi")}, "6869|68 69|0x6869|0X68 0X69|6869"},
        {"%.1x|%6x|%-8x|%08x", {S("hi"), S("hi"), S("hi"), S("hi")}, "68|  6869|6869    |00006869"},
        {"%x|%4x|%#x|%.0x", {S(""), S(""), S(""), S("hi")}, "|    ||"},
        {"%# x", {S(std::string("\xff\x00", 2))}, "0xff 0x00"},
        {"%+ x|%+x", {S("hi"), S("hi")}, "68 69|6869"},  // the space between bytes, whatever the sign
    });
}

TEST(Printf, QuotedStrings) {
    // %#q uses back quotes only where the text can stand between them unescaped: a tab may, but a
    // back quote, a newline, 0x7F or a byte-order mark sends it back to the double-quoted form.
    // Precision cuts the text before quoting, so the quotes stay complete, while width counts
    // them: U+00E9 in quotes is three places, and %8q adds five blanks.
    check({
        {"%q", {S("a\nb")}, "\"a\\nb\""},
        {"%q", {S("\a\b\f\r\t\v\x01")}, "\"\\a\\b\\f\\r\\t\\v\\x01\""},
        {"%q", {S("\"\\'")}, "\"\\\"\\\\'\""},
        {"%q|%+q", {S("\xc3\xa9"), S("\xc3\xa9")}, "\"\xc3\xa9\"|\"\\u00e9\""},
        {"%q|%+q", {S("\xf0\x9f\x98\x80"), S("\xf0\x9f\x98\x80")}, "\"\xf0\x9f\x98\x80\"|\"\\U0001f600\""},
        {"%q", {S("\x7f\xc2\xa0\xe2\x80\xa8\xf3\xa0\x80\x81")}, "\"\\u007f\\u00a0\\u2028\\U000e0001\""},
        {"%q", {S("\xef\xbf\xbd")}, "\"\xef\xbf\xbd\""},
        {"%#q|%#q", {S("ab"), S("a\tb")}, "`ab`|`a\tb`"},
        {"%#q|%#q", {S("a`b"), S("a\nb")}, "\"a`b\"|\"a\\nb\""},
        {"%#q|%#q|%#q", {S("\x7f"), S("\xef\xbb\xbf"), S("\xc2\xa0")}, "\"\\u007f\"|\"\\ufeff\"|`\xc2\xa0`"},
        {"%#+q", {S("\xc3\xa9")}, "`\xc3\xa9`"},
        {"%.1q|%.3q", {S("h\xc3\xa9llo"), S("h\xc3\xa9llo")}, "\"h\"|\"h\xc3\xa9l\""},
        {"%8q|%-6q|%08q", {S("\xc3\xa9"), S("a"), S("a")}, "     \"\xc3\xa9\"|\"a\"   |00000\"a\""},
    });
}

// An invalid byte is one character for width and precision, and \xNN in
// quoted forms.
TEST(Printf, InvalidUtf8) {
    // ED A0 80 is the pattern of the surrogate U+D800, which UTF-8 forbids, so it counts as three
    // invalid bytes. The truncated E2 82 counts as two characters, and %-3s adds one blank. The
    // literal "a\xff" "b" is split because the hex escape would otherwise take in the b.
    check({
        {"%q", {S("\xff")}, "\"\\xff\""},
        {"%q", {S("a\xc3")}, "\"a\\xc3\""},
        {"%q", {S("\xed\xa0\x80")}, "\"\\xed\\xa0\\x80\""},
        {"%+q", {S("\xe2\x82")}, "\"\\xe2\\x82\""},
        {"%#q", {S("\xff")}, "\"\\xff\""},
        {"%.2q", {S("\xff\xfe\xfd")}, "\"\\xff\\xfe\""},
        {"%6q|%7q", {S("\xff"), S("\xff")}, "\"\\xff\"| \"\\xff\""},
        {"%x|% X", {S("\xff\xc3"), S("\xff\xc3")}, "ffc3|FF C3"},
        {"%.1x", {S("\xc3\xa9")}, "c3"},
        {"%4s|%-3s|", {S("a\xff" "b"), S("\xe2\x82")}, " a\xff" "b|\xe2\x82 |"},
        {"%.1s|%.2s", {S("\xff\xfe"), S("\xe2\x82\xac\xff")}, "\xff|\xe2\x82\xac\xff"},
    });
}

TEST(Printf, TypeAndPointer) {
    // %T formats the type name as text, so width, precision and zero padding apply to it: %.2T of
    // an integer is in. No kind of value here is a pointer, so %p gives a marker in each of its
    // rows; for the absent value the marker has no type name.
    check({
        {"%T %T %T %T", {I(5), B(1), D(1), C(1, 1)}, "int uint8 float64 complex128"},
        {"%T %T %T %T", {S(""), T(true), R(), N}, "string bool cmd.divovoConfig <nil>"},
        {"%8T|%.2T|%-8T|%06T", {I(5), I(5), N, T(true)}, "     int|in|<nil>   |00bool"},
        {"%p|%p|%p", {I(5), N, S("a")}, "%!p(int=5)|%!p(<nil>)|%!p(string=a)"},
        {"%p", {R()}, "%!p(cmd.divovoConfig={false})"},
        {"%w|%w", {R(), I(5)}, "%!w(cmd.divovoConfig={false})|%!w(int=5)"},
    });
}

TEST(Printf, Record) {
    // The verb and the width go to the field, not to the braces: %7v pads false to seven places
    // inside them, and a wrong verb marks the field, as in {%!d(bool=false)}. %p and %w differ and
    // mark the whole record. With both plus and sharp, the sharp form is printed.
    check({
        {"%v|%+v|%#v", {R(), R(), R()}, "{false}|{ConfigureOAuth:false}|cmd.divovoConfig{ConfigureOAuth:false}"},
        {"%v|%#+v", {R(true), R(true)}, "{true}|cmd.divovoConfig{ConfigureOAuth:true}"},
        {"%t|%d|%s", {R(), R(), R()}, "{false}|{%!d(bool=false)}|{%!s(bool=false)}"},
        {"%q|%x|%+d", {R(), R(), R()}, "{%!q(bool=false)}|{%!x(bool=false)}|{%!d(bool=false)}"},
        {"%7v|%-7v|%07t", {R(), R(), R()}, "{  false}|{false  }|{00false}"},
        {"%7d", {R()}, "{%!d(bool=  false)}"},
        {"%T", {R()}, "cmd.divovoConfig"},
    });
}

TEST(Printf, AbsentValue) {
    // %v honours width and left alignment here, and the plus and sharp flags change nothing. The
    // other verbs give a marker with <nil> alone, since there is no type to name.
    check({
        {"%v|%7v|%-6v|", {N, N, N}, "<nil>|  <nil>|<nil> |"},
        {"%d|%s|%q|%t", {N, N, N, N}, "%!d(<nil>)|%!s(<nil>)|%!q(<nil>)|%!t(<nil>)"},
        {"%+v|%#v", {N, N}, "<nil>|<nil>"},
    });
}

TEST(Printf, Markers) {
    // Leftover operands are listed at the end, but not once an explicit index was used, as in the
    // %[1]d row. A width of 99999999 is too large and ends the output on the spot: the text after
    // it is lost and the operand counts as unused. %% takes no operand and ignores flags, width
    // and index.
    check({
        {"%d", {}, "%!d(MISSING)"},
        {"%d %d", {I(1)}, "1 %!d(MISSING)"},
        {"%!", {}, "%!!(MISSING)"},
        {"hi", {I(5)}, "hi%!(EXTRA int=5)"},
        {"%d", {I(1), S("a"), N, R(), D(1.5)}, "1%!(EXTRA string=a, <nil>, cmd.divovoConfig={false}, float64=1.5)"},
        {"%[1]d", {I(1), I(2)}, "1"},
        {"%", {}, "%!(NOVERB)"},
        {"abc%", {I(1)}, "abc%!(NOVERB)%!(EXTRA int=1)"},
        {"%-", {}, "%!(NOVERB)"},
        {"%5", {}, "%!(NOVERB)"},
        {"%[1]", {I(1)}, "%!(NOVERB)"},
        {"%99999999d tail", {I(5)}, "%!(NOVERB)%!(EXTRA int=5)"},
        {"%100000000d", {I(5)}, "%!(NOVERB)%!(EXTRA int=5)"},
        {"%.99999999d", {I(5)}, "%!(NOVERB)%!(EXTRA int=5)"},
        {"%z", {I(5)}, "%!z(int=5)"},
        {"%\xc3\xa9", {I(5)}, "%!\xc3\xa9(int=5)"},
        {"%\xff", {I(5)}, "%!\xef\xbf\xbd(int=5)"},
        {"%5.", {I(5)}, "%!.(int=    5)"},
        {"%%|%5%|%-+# 0.3%|%[5]%", {}, "%|%|%|%"},
        {"%d%%", {I(1), I(2)}, "1%%!(EXTRA int=2)"},
    });
}

TEST(Printf, OperandIndexes) {
    // An index moves the position, so %[1]d %d goes on with operand 2; a bad index leaves it
    // alone, and the next %d still takes operand 1. The index has to stand directly before the
    // verb or the star it serves, so %[2]5d is bad. In %[2]*d operand 2 gives the width 5 and
    // operand 3 the value 7. After a bad index a second bracket is taken as the verb, and the rest
    // prints as plain text.
    check({
        {"%[2]d %[1]d", {I(1), I(2)}, "2 1"},
        {"%[1]d %d", {I(1), I(2)}, "1 2"},
        {"%[3]d", {I(1), I(2)}, "%!d(BADINDEX)"},
        {"%[0]d|%[x]d|%[]d|%[-1]d", {I(1)}, "%!d(BADINDEX)|%!d(BADINDEX)|%!d(BADINDEX)|%!d(BADINDEX)"},
        {"%[2]5d", {I(1), I(2)}, "%!d(BADINDEX)"},
        {"%[1].2d", {I(1)}, "%!d(BADINDEX)"},
        {"%[1d", {I(1)}, "%!d(BADINDEX)"},
        {"%[99999999999]d", {I(1)}, "%!d(BADINDEX)"},
        {"%[3]d %d", {I(1), I(2)}, "%!d(BADINDEX) 1"},
        {"%[2]d %d", {I(1)}, "%!d(BADINDEX) 1"},
        {"%5[1]d", {I(7)}, "    7"},
        {"%[2]*d", {S("x"), I(5), I(7)}, "    7"},
        {"%[1]*.[2]*[3]f", {I(8), I(2), D(3.14159)}, "    3.14"},
        {"%.[2]d", {I(1), I(0)}, ""},
        {"%[2]%", {I(1)}, "%"},
        // An empty bracket is an index; a format that ends after it has no verb.
        {"x%[]", {}, "x%!(NOVERB)"},
        {"x%.[]", {}, "x%!(NOVERB)"},
        {"x%*[]", {I(3)}, "x%!(NOVERB)"},
        {"x%*[]", {}, "x%!(BADWIDTH)%!(NOVERB)"},
        // An index has no digit limit: a long one is out of range like any other.
        {"%[99999999][1]d", {I(1)}, "%![(BADINDEX)1]d"},
        {"%[10000000][1]d", {I(1)}, "%![(BADINDEX)1]d"},
        {"%[184467440737095516170]d", {I(1)}, "%!d(BADINDEX)"},
    });
}

TEST(Printf, StarOperands) {
    // A negative width means left alignment by its magnitude and overrides the zero flag, so -5
    // turns 42 into 42 and three blanks. A negative precision is an error instead. A rejected
    // width or precision still uses up its operand, and the value then prints without it: "a" and
    // 7 give the marker followed by 7. Integers and bytes may serve as a width; a floating-point 3
    // may not.
    check({
        {"%*d", {S("a"), I(7)}, "%!(BADWIDTH)7"},
        {"%*d", {I(5), I(42)}, "   42"},
        {"%*d|%-*d|%0*d", {I(-5), I(42), I(5), I(42), I(-5), I(42)}, "42   |42   |42   "},
        {"%0*d", {I(5), I(-4)}, "-0004"},
        {"%*d", {B(3), I(5)}, "  5"},
        {"%*d", {I(1000001), I(5)}, "%!(BADWIDTH)5"},
        {"%*d", {I(-1000001), I(5)}, "%!(BADWIDTH)5"},
        {"%*d", {D(3), I(5)}, "%!(BADWIDTH)5"},
        {"%*d", {}, "%!(BADWIDTH)%!d(MISSING)"},
        {"%.*f", {I(2), D(3.14159)}, "3.14"},
        {"%.*d", {I(-1), I(5)}, "%!(BADPREC)5"},
        {"%.*d", {S("x"), I(5)}, "%!(BADPREC)5"},
        {"%*.*d", {S("w"), S("p"), I(5)}, "%!(BADWIDTH)%!(BADPREC)5"},
        {"%*%", {}, "%!(BADWIDTH)%"},
        {"%*%", {I(5)}, "%"},
        {"%-*s|", {I(3), S("\xc3\xa9")}, "\xc3\xa9  |"},
    });
}

TEST(Printf, LargeWidthIsRead) {
    std::vector<Value> args{I(5)};
    // A width written in the format may go beyond what a star operand may give: 1000001 is refused
    // there, while 10000000 is accepted below.
    std::string out = printing::sprintf("%1000000d", args);
    ASSERT_EQ(out.size(), 1000000u);
    EXPECT_EQ(out.back(), '5');
    EXPECT_EQ(printing::sprintf("%10000000d", args).size(), 10000000u);
    // The size is the million decimals plus the leading 0 and the point.
    EXPECT_EQ(printing::sprintf("%.1000000f", std::vector<Value>{D(0.5)}).size(), 1000002u);
}

}  // namespace
