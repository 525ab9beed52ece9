// The built-in functions called directly with evaluated arguments, the piped
// value already in last place. How the executor evaluates and pipes them is
// in template_exec_test.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "templating/builtins.hpp"
#include "tests/unit/values.hpp"

namespace {

using printing::Value;
using Kind = Value::Kind;

// The kind counts as much as the number: I(98) shows as "int 98" and U(98) as "byte 98", so a
// table entry has to name the right one.
Value I(std::int64_t i) { return Value::integer(i); }
// The parameter is eight bits wide, so a case can only use 0 to 255; a larger number would be
// reduced modulo 256 before the value is made.
Value U(std::uint8_t u) { return Value::byte(u); }
Value B(bool b) { return Value::boolean(b); }
Value F(double f) { return Value::floating(f); }
Value C(double re, double im) { return test_values::complex(re, im); }
// A plain literal ends at its first NUL on its way into std::string. Cases with a NUL inside
// therefore pass a string built with its length, such as std::string("a\0b", 3).
Value S(std::string s) { return test_values::string(std::move(s)); }
Value Nil() { return Value::absent(); }
// The bool ends up in field 0, which is the one field that show reads back, so Rec(true) and
// Rec(false) can be told apart in a result.
Value Rec(bool field) { return test_values::record(field); }

// A result as a short text: "error", or the kind and the value.
std::string show(const sys::Result<Value>& r) {
    // The error's message is dropped here. The tables therefore check that a call fails, not why
    // it fails.
    if (!r.ok()) return "error";
    const Value& v = *r;
    // Every case returns, so the line after the switch is reached only by a kind that has no case
    // here. A new kind needs its own case, or its results all show as "?".
    switch (v.kind()) {
        case Kind::Absent: return "absent";
        case Kind::Bool: return v.as_bool() ? "bool true" : "bool false";
        case Kind::Int: return "int " + std::to_string(v.as_int());
        case Kind::Byte: return "byte " + std::to_string(v.as_byte());
        // std::to_string prints six decimals and keeps the sign of zero, so -0.0 becomes
        // "-0.000000" and stays distinct from 0.0. Values that differ only past the sixth decimal
        // look the same.
        case Kind::Float: return "float " + std::to_string(v.as_float());
        case Kind::Complex:
            return "complex " + std::to_string(v.as_complex().real()) + "," +
                   std::to_string(v.as_complex().imag());
        // Nothing is quoted, so an empty string shows as "string " with its trailing space, and
        // the expected texts need that space too.
        case Kind::String: return "string " + std::string(v.as_string());
        case Kind::Record: return v.as_record().field(0).as_bool() ? "record true" : "record false";
    }
    return "?";
}

// Calls as the executor does: the count is checked before the function runs.
std::string call(std::string_view name, const std::vector<Value>& args) {
    // An unknown name gets a text of its own rather than "error", so a misspelled name in a table
    // cannot pass as an expected failure.
    auto index = templating::find_builtin(name);
    if (!index) return "no such function";
    const templating::Builtin& b = templating::builtin(*index);
    // A wrong count gives the same text as a failure inside the function. An "error" for {"lt",
    // {I(1)}} comes from this line, the one for {"lt", {I(1), F(2.0)}} from the function itself.
    if (!b.takes(args.size())) return "error";
    // Declared before the result, so it is destroyed after it. The text is also taken before hold
    // and drop run, so nothing reads the value once it has been dropped.
    templating::Strings strings;
    auto r = b.call(args, strings);
    std::string shown = show(r);
    // Only a successful result has a value to hand over, and one hold is matched by one drop.
    if (r.ok()) {
        strings.hold(*r);
        strings.drop(*r);
    }
    return shown;
}

// The wanted text is compared whole, kind included: "int 1" does not match "byte 1". The name is
// only a view, which is enough because the tables pass string literals.
struct Case {
    std::string_view name;
    std::vector<Value> args;
    std::string want;
};

void check(const std::vector<Case>& cases) {
    for (const auto& c : cases) {
        std::string args;
        // show takes a Result, so each argument is converted to a successful one on the way. The
        // brackets keep an empty string visible in a failure message.
        for (const auto& a : c.args) args += " [" + show(a) + "]";
        EXPECT_EQ(call(c.name, c.args), c.want) << c.name << args;
    }
}

// The upper count that the table below expects of functions such as and, eq and print, which the
// later tests also call with differing numbers of arguments.
constexpr std::size_t kAny = templating::Builtin::kAny;

TEST(Builtins, TableHoldsExactlyTheNineteenWithTheirArgumentCounts) {
    struct {
        std::string_view name;
        std::size_t min, max;
    } cases[] = {
        {"and", 1, kAny},  {"call", 1, kAny},    {"eq", 2, kAny},    {"ge", 2, 2},
        {"gt", 2, 2},      {"html", 0, kAny},    {"index", 1, kAny}, {"js", 0, kAny},
        {"le", 2, 2},      {"len", 1, 1},        {"lt", 2, 2},       {"ne", 2, 2},
        {"not", 1, 1},     {"or", 1, kAny},      {"print", 0, kAny}, {"printf", 1, kAny},
        {"println", 0, kAny}, {"slice", 1, 4},   {"urlquery", 0, kAny},
    };
    for (const auto& c : cases) {
        auto index = templating::find_builtin(c.name);
        // Stops the test here when a name is not found, since the next line dereferences the
        // index.
        ASSERT_TRUE(index.has_value()) << c.name;
        const templating::Builtin* b = &templating::builtin(*index);
        EXPECT_EQ(b->min_args, c.min) << c.name;
        EXPECT_EQ(b->max_args, c.max) << c.name;
    }
    // Near misses for the lookup: a bare prefix ("a"), a wrong last letter ("urlquerz"), a wrong
    // case ("Print"), one letter too many ("printff"), and names that sort before the first entry
    // or after the last.
    for (std::string_view other : {"", "a", "urlquerz", "Print", "printff", "template", "zz"})
        EXPECT_FALSE(templating::find_builtin(other).has_value()) << other;
}

TEST(Builtins, Truth) {
    // A value is false when it is absent, zero or empty. A complex number is true as soon as
    // either part is nonzero, a string goes by its length, so a single NUL is true, and a record
    // is true even when its field is false.
    struct {
        Value v;
        bool want;
    } cases[] = {
        {Nil(), false},     {B(false), false},  {B(true), true},        {I(0), false},
        {I(-1), true},      {U(0), false},      {U(7), true},           {F(0.0), false},
        {F(-0.0), false},   {F(0.5), true},     {C(0, 0), false},       {C(0, 1), true},
        {C(-1, 0), true},   {S(""), false},     {S(std::string(1, '\0')), true},
        {Rec(false), true},
    };
    for (const auto& c : cases) EXPECT_EQ(templating::truth(c.v), c.want) << show(c.v);
}

TEST(Builtins, AndOrReturnTheDecidingArgumentItself) {
    // "and" gives the first false argument, or the last one if none is false; "or" gives the first
    // true one, or the last. For 1, 0, 2 "and" stops at 0 and returns it with its kind, "int 0",
    // not a bool. Only "not" turns its argument into a bool.
    check({
        {"and", {I(1), I(0), I(2)}, "int 0"},
        {"and", {I(1), I(2)}, "int 2"},
        {"and", {S("x")}, "string x"},
        {"and", {Nil(), I(1)}, "absent"},
        {"and", {I(1), F(-0.0), I(2)}, "float -0.000000"},
        {"and", {Rec(false), S("")}, "string "},
        {"or", {I(0), I(2), I(3)}, "int 2"},
        {"or", {I(0), S("")}, "string "},
        {"or", {Nil()}, "absent"},
        {"or", {B(false), Rec(false)}, "record false"},
        {"not", {I(0)}, "bool true"},
        {"not", {S("a")}, "bool false"},
        {"not", {Nil()}, "bool true"},
        {"not", {Rec(false)}, "bool false"},
    });
}

TEST(Builtins, LenCountsBytesOfStringsOnly) {
    // The accented letter takes two bytes in UTF-8, so the second case gives 2 + 2 = 4, and a NUL
    // counts like any other byte.
    check({
        {"len", {S("")}, "int 0"},
        {"len", {S("ab\xC3\xA9")}, "int 4"},
        {"len", {S(std::string("a\0b", 3))}, "int 3"},
        {"len", {I(1)}, "error"},
        {"len", {Nil()}, "error"},
        {"len", {U(1)}, "error"},
        {"len", {Rec(true)}, "error"},
    });
}

TEST(Builtins, IndexTakesBytesOfAString) {
    // An index has to be an int or a byte from 0 to length - 1, with no conversion from other
    // kinds: for "abc", 2 works and 3 fails. The result is a byte, read as unsigned, hence 169 for
    // \xA9. Without an index the argument comes back as it is, except that an absent one is an
    // error.
    check({
        {"index", {S("abc"), I(1)}, "byte 98"},
        {"index", {S("abc"), I(0)}, "byte 97"},
        {"index", {S("abc"), U(2)}, "byte 99"},
        {"index", {S("\xC3\xA9"), I(1)}, "byte 169"},
        {"index", {S("abc")}, "string abc"},
        {"index", {I(5)}, "int 5"},
        {"index", {Rec(true)}, "record true"},
        {"index", {S("abc"), I(3)}, "error"},
        {"index", {S("abc"), I(-1)}, "error"},
        {"index", {S(""), I(0)}, "error"},
        {"index", {S("abc"), U(200)}, "error"},
        {"index", {Nil()}, "error"},
        {"index", {Nil(), I(0)}, "error"},
        {"index", {I(5), I(0)}, "error"},
        {"index", {S("abc"), I(0), I(0)}, "error"},  // the second applies to a byte
        {"index", {S("abc"), Nil()}, "error"},
        {"index", {S("abc"), B(true)}, "error"},
        {"index", {S("abc"), F(1.0)}, "error"},
        {"index", {S("abc"), C(1, 0)}, "error"},
        {"index", {S("abc"), S("1")}, "error"},
        {"index", {S("abc"), Rec(false)}, "error"},
    });
}

TEST(Builtins, SliceCutsStringsByByteIndexes) {
    // The bounds must satisfy 0 <= from <= to <= length, and a missing end means the length. So
    // from = 3 on "abc" gives an empty string, although index fails there. Three indexes pass the
    // count check, whose maximum is 4 arguments, and fail in the function; four indexes already
    // fail the count.
    check({
        {"slice", {S("abc")}, "string abc"},
        {"slice", {S("abc"), I(1)}, "string bc"},
        {"slice", {S("abc"), I(1), I(2)}, "string b"},
        {"slice", {S("abc"), I(3)}, "string "},
        {"slice", {S("abc"), I(0), I(3)}, "string abc"},
        {"slice", {S("abc"), I(2), I(2)}, "string "},
        {"slice", {S("abc"), U(1), U(3)}, "string bc"},
        {"slice", {S("\xC3\xA9x"), I(1)}, "string \xA9x"},  // may cut a character
        {"slice", {S("abc"), I(1), I(2), I(3)}, "error"},  // three indexes: not for strings
        {"slice", {S("abc"), I(1), I(2), I(3), I(3)}, "error"},
        {"slice", {S("abc"), I(2), I(1)}, "error"},
        {"slice", {S("abc"), I(4)}, "error"},
        {"slice", {S("abc"), I(0), I(4)}, "error"},
        {"slice", {S("abc"), I(-1)}, "error"},
        {"slice", {S("abc"), F(1)}, "error"},
        {"slice", {S("abc"), Nil()}, "error"},
        {"slice", {S("abc"), S("1")}, "error"},
        {"slice", {Nil()}, "error"},
        {"slice", {I(1)}, "error"},
        {"slice", {Rec(true)}, "error"},
        {"slice", {}, "error"},
    });
}

TEST(Builtins, CallAlwaysFails) {
    // The empty list fails the count check, since call needs at least one argument; the other two
    // get past it and fail in the function itself.
    check({
        {"call", {}, "error"},
        {"call", {S("print")}, "error"},
        {"call", {Nil(), I(1)}, "error"},
    });
}

TEST(Builtins, PrintfNeedsAStringFormat) {
    // The format must already be a string: byte 104 is not taken as the letter h. The empty list
    // never reaches the function, because the minimum is one argument.
    check({
        {"printf", {S("hi")}, "string hi"},
        {"printf", {S("")}, "string "},
        {"printf", {I(1)}, "error"},
        {"printf", {Nil()}, "error"},
        {"printf", {B(true), S("x")}, "error"},
        {"printf", {U(104)}, "error"},
        {"printf", {Rec(false)}, "error"},
        {"printf", {}, "error"},
    });
}

TEST(Builtins, PrintAndPrintlnWithoutArguments) {
    // With nothing to print, println still writes its line feed, while print gives an empty
    // string. Two strings are joined by print without a space.
    check({
        {"print", {}, "string "},
        {"println", {}, "string \n"},
        {"print", {S("a"), S("b")}, "string ab"},
    });
}

// ---- comparisons ----

std::string both(bool x) { return x ? "bool true" : "bool false"; }

TEST(Builtins, EqAcrossComparisonClasses) {
    // The pairs -158 and 354 against byte 98 are chosen because both equal 98 modulo 256, so
    // narrowing the int to a byte would wrongly make them equal. Absent values and records can be
    // compared with each other, giving false when they differ, but either one against a value that
    // has a class is an error.
    check({
        // same class
        {"eq", {B(true), B(true)}, "bool true"},
        {"eq", {B(true), B(false)}, "bool false"},
        {"eq", {I(3), I(3)}, "bool true"},
        {"eq", {I(3), I(-3)}, "bool false"},
        {"eq", {U(3), U(3)}, "bool true"},
        {"eq", {F(0.0), F(-0.0)}, "bool true"},
        {"eq", {F(1.5), F(1.25)}, "bool false"},
        {"eq", {C(1, 2), C(1, 2)}, "bool true"},
        {"eq", {C(1, 2), C(1, -2)}, "bool false"},
        {"eq", {S("a"), S("a")}, "bool true"},
        {"eq", {S("a"), S("ab")}, "bool false"},
        {"eq", {S(std::string("a\0", 2)), S("a")}, "bool false"},
        // signed with unsigned: by value, a negative one never equal
        {"eq", {I(98), U(98)}, "bool true"},
        {"eq", {U(98), I(98)}, "bool true"},
        {"eq", {I(97), U(98)}, "bool false"},
        {"eq", {I(-158), U(98)}, "bool false"},
        {"eq", {I(354), U(98)}, "bool false"},
        // without a class
        {"eq", {Nil(), Nil()}, "bool true"},
        {"eq", {Rec(true), Rec(true)}, "bool true"},
        {"eq", {Rec(true), Rec(false)}, "bool false"},
        {"eq", {Nil(), Rec(false)}, "bool false"},
        {"eq", {Rec(false), Nil()}, "bool false"},
        // different classes
        {"eq", {I(1), F(1.0)}, "error"},
        {"eq", {F(1.0), I(1)}, "error"},
        {"eq", {U(1), F(1.0)}, "error"},
        {"eq", {I(1), C(1, 0)}, "error"},
        {"eq", {F(1), C(1, 0)}, "error"},
        {"eq", {I(1), B(true)}, "error"},
        {"eq", {S("1"), I(1)}, "error"},
        {"eq", {Nil(), I(0)}, "error"},
        {"eq", {I(0), Nil()}, "error"},
        {"eq", {Nil(), S("")}, "error"},
        {"eq", {Rec(true), B(true)}, "error"},
        {"eq", {S("{true}"), Rec(true)}, "error"},
    });
}

TEST(Builtins, EqStopsAtTheFirstEqualPair) {
    // The first argument is compared with each later one in turn, and the first match or error
    // ends the search. So 1, 2, 1 is true although not all are equal, while 1, 2, "x" passes over
    // 2 and then fails on the string.
    check({
        {"eq", {I(1), I(2), I(1)}, "bool true"},
        {"eq", {I(1), I(2), I(3)}, "bool false"},
        {"eq", {I(1), I(1), S("x")}, "bool true"},  // the string is never reached
        {"eq", {I(1), S("x"), I(1)}, "error"},
        {"eq", {I(1), I(2), S("x")}, "error"},
        {"eq", {I(1), U(1), F(1.0)}, "bool true"},
        {"eq", {I(1)}, "error"},
        {"eq", {}, "error"},
    });
}

TEST(Builtins, LtAcrossComparisonClasses) {
    // Bools, complex numbers, absent values and records have no order, so pairs that eq accepts
    // fail here. Int against byte goes by value: 300 narrowed to a byte would be 44 and wrongly
    // less than 255, and -1 read as unsigned would wrongly exceed 0. Unlike eq, lt takes exactly
    // two arguments.
    check({
        {"lt", {I(1), I(2)}, "bool true"},
        {"lt", {I(2), I(2)}, "bool false"},
        {"lt", {I(-5), I(2)}, "bool true"},
        {"lt", {U(1), U(2)}, "bool true"},
        {"lt", {F(-0.0), F(0.0)}, "bool false"},
        {"lt", {F(1.5), F(2.5)}, "bool true"},
        {"lt", {S("ab"), S("abc")}, "bool true"},   // a proper prefix first
        {"lt", {S("abc"), S("ab")}, "bool false"},
        {"lt", {S("b"), S("ab")}, "bool false"},
        {"lt", {S("z"), S("\xC3\xA9")}, "bool true"},  // bytes compare unsigned
        {"lt", {S(""), S("")}, "bool false"},
        {"lt", {I(1), U(98)}, "bool true"},
        {"lt", {I(-1), U(0)}, "bool true"},
        {"lt", {I(300), U(255)}, "bool false"},
        {"lt", {U(98), I(99)}, "bool true"},
        {"lt", {U(0), I(-1)}, "bool false"},
        {"lt", {B(true), B(false)}, "error"},
        {"lt", {B(false), B(true)}, "error"},
        {"lt", {C(1, 0), C(2, 0)}, "error"},
        {"lt", {I(1), F(2.0)}, "error"},
        {"lt", {S("a"), I(1)}, "error"},
        {"lt", {Nil(), Nil()}, "error"},
        {"lt", {Nil(), I(1)}, "error"},
        {"lt", {Rec(false), Rec(true)}, "error"},
        {"lt", {I(1)}, "error"},
        {"lt", {I(1), I(2), I(3)}, "error"},
    });
}

// ne, le, gt and ge are defined through eq and lt: checked over every pair
// of a set of values that covers the classes and their mismatches.
TEST(Builtins, NeLeGtGeFollowFromEqAndLt) {
    // The 17 values give 289 ordered pairs, each value also against itself. A value of a new class
    // belongs in this list, or its mismatches go unchecked.
    std::vector<Value> values = {Nil(), Rec(false), Rec(true), B(false), B(true), I(-1), I(1),
                                 I(98), U(1), U(98), F(-0.0), F(0.0), F(1.0), C(1, 0), S(""),
                                 S("a"), S("ab")};
    for (const auto& a : values) {
        for (const auto& b : values) {
            // The expectations are built from what eq and lt return, so this loop proves only that
            // the six functions agree. Whether eq and lt are right is settled by their own tables
            // above.
            std::string eq = call("eq", {a, b}), lt = call("lt", {a, b});
            std::string ctx = show(a) + " vs " + show(b);
            // An error from lt wins, a true lt is enough, and only a false lt leaves the answer to
            // eq. For true against true, eq would say true, but lt fails first, so le is an error.
            std::string le = lt == "error" ? "error" : lt == "bool true" ? lt : eq;
            // Negates eq and passes its error on: absent against a record is false for eq, so true
            // for ne.
            EXPECT_EQ(call("ne", {a, b}), eq == "error" ? "error" : both(eq != "bool true")) << ctx;
            EXPECT_EQ(call("le", {a, b}), le) << ctx;
            // The negation of le, not lt with the arguments swapped. For 1 against 1, lt is false
            // and eq true, so le is true and gt false.
            EXPECT_EQ(call("gt", {a, b}), le == "error" ? "error" : both(le != "bool true")) << ctx;
            // Needs lt alone: 0.0 is not less than -0.0, so ge is true without asking eq.
            EXPECT_EQ(call("ge", {a, b}), lt == "error" ? "error" : both(lt != "bool true")) << ctx;
        }
    }
    // These wants are written out instead of derived, so they still catch a mistake that eq or lt
    // shares with the functions built on them.
    check({
        {"le", {I(2), I(2)}, "bool true"},
        {"le", {I(3), I(2)}, "bool false"},
        {"le", {I(98), U(98)}, "bool true"},
        {"gt", {S("b"), S("a")}, "bool true"},
        {"ge", {F(0.0), F(-0.0)}, "bool true"},
        {"ne", {Nil(), Nil()}, "bool false"},
        {"ne", {Nil(), Rec(true)}, "bool true"},
        {"le", {B(true), B(true)}, "error"},  // lt's error comes first
    });
}

// ---- escapers ----

TEST(Builtins, HtmlEscapesFiveCharactersAndNul) {
    // Existing entities are not recognised, so the ampersand of "&amp;" is escaped again. NUL
    // becomes the three UTF-8 bytes of U+FFFD, and other bytes pass unchanged, even \xFF, which is
    // not valid UTF-8.
    struct {
        std::string in, want;
    } cases[] = {
        {"", ""},
        {"plain text, no change: ~!@#$%^*()=+{}[]|\\/?.,:;", "plain text, no change: ~!@#$%^*()=+{}[]|\\/?.,:;"},
        {"\"", "&#34;"},
        {"'", "&#39;"},
        {"&", "&amp;"},
        {"<", "&lt;"},
        {">", "&gt;"},
        {std::string(1, '\0'), "\xEF\xBF\xBD"},
        {"a<b>&\"c'", "a&lt;b&gt;&amp;&#34;c&#39;"},
        {"&amp;", "&amp;amp;"},
        {"\xC3\xA9\xFF\n\t\x7F", "\xC3\xA9\xFF\n\t\x7F"},
    };
    // Calls the escaper directly, so the bytes are compared without the kind prefix and the
    // argument formatting that call would add.
    for (const auto& c : cases) EXPECT_EQ(templating::escape_html(c.in), c.want) << c.in;
}

TEST(Builtins, JsEscapesSpecialAndUnprintableCharacters) {
    struct {
        std::string in, want;
    } cases[] = {
        {"", ""},
        {"abc XYZ 019 _-+*/!?#$%()[]{}|~^`:;.,@", "abc XYZ 019 _-+*/!?#$%()[]{}|~^`:;.,@"},
        {"\\", "\\\\"},
        {"'", "\\'"},
        {"\"", "\\\""},
        {"<", "\\u003C"},
        {">", "\\u003E"},
        {"&", "\\u0026"},
        {"=", "\\u003D"},
        {"\n", "\\u000A"},
        {std::string(1, '\0'), "\\u0000"},
        {"\t\r\x1F", "\\u0009\\u000D\\u001F"},
        {"\x7F", "\x7F"},
        {"\xC3\xA9", "\xC3\xA9"},                      // é
        {"\xF0\x9F\xA5\xB0", "\xF0\x9F\xA5\xB0"},      // U+1F970, an emoji of 12.0
        {"\xC2\xA0", "\\u00A0"},                       // no-break space
        {"\xE2\x80\xA8", "\\u2028"},                   // line separator
        {"\xC2\x85", "\\u0085"},                       // a control character
        {"\xE2\x80\x8B", "\\u200B"},                   // a format character
        {"\xF3\xA0\x80\x81", "\\uE0001"},              // more than four digits
        {"\xEE\x80\x80", "\\uE000"},                   // private use
        {"\xF0\x9F\xAB\x80", "\\u1FAC0"},              // assigned after 12.0
        {"\xFF", "\xFF"},                              // invalid bytes pass as U+FFFD
        {"\xC3", "\xC3"},
        {"a\xE2\x80z", "a\xE2\x80z"},
        {"\xEF\xBF\xBD", "\xEF\xBF\xBD"},
    };
    for (const auto& c : cases) EXPECT_EQ(templating::escape_js(c.in), c.want) << c.in;
}

TEST(Builtins, UrlqueryKeepsUnreservedBytesOnly) {
    // Works on bytes, not characters: the two bytes of an accented letter give %C3%A9, and \xFF
    // needs no valid UTF-8. A space becomes a plus sign, so a real plus must turn into %2B to stay
    // distinct. The hex is upper case and two digits wide, as in %0A.
    struct {
        std::string in, want;
    } cases[] = {
        {"", ""},
        {"azAZ09-_.~", "azAZ09-_.~"},
        {"a b&c", "a+b%26c"},
        {"+", "%2B"},
        {"%", "%25"},
        {"/?#=:", "%2F%3F%23%3D%3A"},
        {"\n", "%0A"},
        {std::string(1, '\0'), "%00"},
        {"\xC3\xA9", "%C3%A9"},
        {"\xFF", "%FF"},
        {"\x7F", "%7F"},
    };
    for (const auto& c : cases) EXPECT_EQ(templating::escape_urlquery(c.in), c.want) << c.in;
}

TEST(Builtins, EscapersTakeTheArgumentText) {
    // The arguments are first turned into one text, which is then escaped. An absent value
    // contributes "<no value>", whose angle brackets are escaped like any others, and the
    // neighbouring strings here are joined without a space. An empty list gives an empty string,
    // not an error.
    check({
        {"html", {}, "string "},
        {"js", {}, "string "},
        {"urlquery", {}, "string "},
        {"html", {S("<a>")}, "string &lt;a&gt;"},
        {"html", {Nil()}, "string &lt;no value&gt;"},
        {"urlquery", {Nil()}, "string %3Cno+value%3E"},
        {"js", {Nil()}, "string \\u003Cno value\\u003E"},
        {"html", {S("a"), Nil(), S("b")}, "string a&lt;no value&gt;b"},
        {"html", {S("<"), S(">")}, "string &lt;&gt;"},
        {"urlquery", {S("a b"), S("c")}, "string a+bc"},
    });
}

}  // namespace
