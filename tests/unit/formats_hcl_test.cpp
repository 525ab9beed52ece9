// The HCL reader: values, keys, the shapes of objects and blocks, the JSON
// form, and what fails the file.
#include <gtest/gtest.h>

#include <charconv>
#include <cstdio>
#include <string>

#include "configloader/formats/formats.hpp"

namespace {

using configloader::Tree;
using configloader::formats::parse_hcl;

// A compact, unambiguous text of a tree: maps {k: v, ...} in key order,
// lists [...], texts quoted, floats always with a "." or an exponent.
std::string show(const Tree::Value& t) {
    switch (t.kind()) {
        case Tree::Kind::Null: return "null";
        case Tree::Kind::Bool: return t.boolean() ? "true" : "false";
        case Tree::Kind::Int: return std::to_string(t.integer());
        // The suffix keeps an unsigned value from passing as the signed one with the same digits.
        case Tree::Kind::Uint: return std::to_string(t.uinteger()) + "u";
        case Tree::Kind::Float: {
            char buf[64];
            // Gives the shortest digits that read back as the same double. No terminating NUL is
            // written, so the string must be cut at r.ptr.
            auto r = std::to_chars(buf, buf + sizeof buf, t.floating());
            std::string s(buf, r.ptr);
            // 1000.0 comes out as "1000" and would look like an integer, so ".0" is added. The "n"
            // in the set leaves "inf" and "nan" alone.
            if (s.find_first_of(".en") == std::string::npos) s += ".0";
            return s;
        }
        case Tree::Kind::String: {
            std::string out = "\"";
            // Unsigned, so bytes from 0x80 up compare as 128 to 255 and print as two hex digits; a
            // signed char would be negative there.
            for (unsigned char c : t.text()) {
                if (c == '"' || c == '\\') {
                    out += '\\';
                    out += static_cast<char>(c);
                } else if (c == '\n') {
                    out += "\\n";
                } else if (c == '\t') {
                    out += "\\t";
                } else if (c < 0x20 || c == 0x7F || c >= 0x80) {
                    char hex[8];
                    std::snprintf(hex, sizeof hex, "\\x%02X", c);
                    out += hex;
                } else {
                    out += static_cast<char>(c);
                }
            }
            return out + "\"";
        }
        case Tree::Kind::List: {
            std::string out = "[";
            for (std::size_t i = 0; i < t.size(); ++i) out += (i ? ", " : "") + show(t.item(i));
            return out + "]";
        }
        case Tree::Kind::Map: {
            std::string out = "{";
            // Keys are printed raw, without quotes or escapes, so an empty key shows as "{: 1}"
            // and a quote inside a key stands bare.
            for (std::size_t i = 0; i < t.size(); ++i)
                out += (i ? ", " : "") + std::string(t.key(i).text()) + ": " + show(t.value(i));
            return out + "}";
        }
        // Kinds that no expected text in these tests contains, such as date-times; the "?" makes
        // the comparison fail visibly.
        default: return "?";
    }
}

// Folds the outcomes into one string, so a table can expect a tree or an error alike.
// SameTreeAsTheHclSyntax relies on the "error" prefix to tell the two apart.
std::string read(std::string_view src) {
    auto r = parse_hcl(src);
    if (!r) return "error: " + r.error().message;
    if (r->root().kind() != Tree::Kind::Map) return "not a map: " + show(r->root());
    return show(r->root());
}

// Holds views only, so both texts must outlive the case; string literals do. A view made from a
// plain literal stops at the first NUL, so input with a NUL needs an explicit length.
struct Case {
    std::string_view input;
    std::string_view want;
};

void expect_all(const Case* begin, const Case* end) {
    for (const Case* c = begin; c != end; ++c) EXPECT_EQ(read(c->input), c->want) << "input: " << c->input;
}

// Deduces the length from the array, so a table can grow without a count to keep in step.
template <std::size_t N>
void expect_all(const Case (&cases)[N]) {
    expect_all(cases, cases + N);
}

// A dot or exponent makes a float, even for whole values such as 1e3. The octal rule applies to
// integers only: 010 is 8, but 09.5 is a valid float. The two long numbers are the ends of the
// signed 64-bit range. A float too small for a double becomes 0.0, whereas one too large, such as
// 1e999, fails the file.
TEST(HclValues, NumbersKeepIntegerAndFloatApart) {
    Case cases[] = {
        {"a = 1", "{a: 1}"},
        {"a = -12", "{a: -12}"},
        {"a = 0", "{a: 0}"},
        {"a = -0", "{a: 0}"},
        {"a = 0x1F", "{a: 31}"},
        {"a = 0XfF", "{a: 255}"},
        {"a = -0x10", "{a: -16}"},
        {"a = 010", "{a: 8}"},  // a leading zero reads as octal
        {"a = 9223372036854775807", "{a: 9223372036854775807}"},
        {"a = -9223372036854775808", "{a: -9223372036854775808}"},
        {"a = 1.5", "{a: 1.5}"},
        {"a = -2.5e-3", "{a: -0.0025}"},
        {"a = 1e3", "{a: 1000.0}"},
        {"a = 1E+3", "{a: 1000.0}"},
        {"a = 1.", "{a: 1.0}"},
        {"a = 0.0", "{a: 0.0}"},
        {"a = 09.5", "{a: 9.5}"},
        {"a = 1e-400", "{a: 0.0}"},
        {"a = 1.5e300", "{a: 1.5e+300}"},
    };
    expect_all(cases);
}

// Octal and hex escapes name one byte: \101 is 65, "A", and \x42 is 66, "B". That byte need not
// form valid UTF-8, though a raw one in the source must. Between "${" and its matching "}" nothing
// is decoded, and quotes or nested braces do not end the string: in "${a\nb}\n" only the second \n
// becomes a line feed. A "$" without a brace is ordinary text.
TEST(HclValues, BooleansStringsAndEscapes) {
    Case cases[] = {
        {"a = true\nb = false", "{a: true, b: false}"},
        {R"(a = "")", R"({a: ""})"},
        {R"(a = "x y")", R"({a: "x y"})"},
        {R"(a = "q\"q\\q")", R"({a: "q\"q\\q"})"},
        {R"(a = "\n\t\r\a\b\f\v")", R"({a: "\n\t\x0D\x07\x08\x0C\x0B"})"},
        {R"(a = "\u00e9\U0001F600")", R"({a: "\xC3\xA9\xF0\x9F\x98\x80"})"},
        {R"(a = "\101\x42")", R"({a: "AB"})"},
        {R"(a = "\xff")", R"({a: "\xFF"})"},
        {"a = \"caf\xC3\xA9\"", R"({a: "caf\xC3\xA9"})"},
        {"a = \"tab\there\"", R"({a: "tab\there"})"},
        // Interpolations stay literal, with quotes, escapes and line feeds.
        {R"(a = "${var.x}")", R"({a: "${var.x}"})"},
        {R"(a = "pre ${f("q", {b})} post")", R"({a: "pre ${f(\"q\", {b})} post"})"},
        {R"(a = "${a\nb}\n")", R"({a: "${a\\nb}\n"})"},
        {"a = \"${x\ny}\"", R"({a: "${x\ny}"})"},
        {R"(a = "$x {y} }")", R"({a: "$x {y} }"})"},
    };
    expect_all(cases);
}

// One trailing comma is allowed, and comments and line feeds may stand between items. The object
// rule depends on the place: directly in a list it is a plain map, but a block within that map is
// again a list of one map.
TEST(HclValues, Lists) {
    Case cases[] = {
        {"a = []", "{a: []}"},
        {R"(a = [1, "x", true, 2.5])", R"({a: [1, "x", true, 2.5]})"},
        {"a = [1, 2,]", "{a: [1, 2]}"},
        {"a = [\n  1,\n  # one more\n  2, // and\n]", "{a: [1, 2]}"},
        {"a = [[1, [2]], []]", "{a: [[1, [2]], []]}"},
        // An object inside a list is a map, not a list of one map.
        {"a = [{b = 1}, {c = [{d = 2}]}]", "{a: [{b: 1}, {c: [{d: 2}]}]}"},
        {"a = [{ b { c = 1 } }]", "{a: [{b: [{c: 1}]}]}"},
        {"a = [<<EOF\nx\nEOF\n, \"y\"]", R"({a: ["x\n", "y"]})"},
    };
    expect_all(cases);
}

// The text ends at a line holding only the marker, with or without indentation; "EOFX" or a blank
// after the marker keeps the line as content. Quotes, escapes and interpolations are not
// processed. With "<<-" the closing line's indentation is removed, but only if all lines have it:
// four blanks turn "      two" into "  two", while one line with just two blanks leaves the whole
// text as it was.
TEST(HclValues, Heredocs) {
    Case cases[] = {
        {"a = <<EOF\nline one\n  line two\nEOF\n", R"({a: "line one\n  line two\n"})"},
        {"a = <<EOF\nEOF\n", R"({a: ""})"},
        {"a = <<EOF\n\n\nEOF\n", R"({a: "\n\n"})"},
        {"a = <<EOF\nEOFX\nEOF \nEOF\n", R"({a: "EOFX\nEOF \n"})"},
        {"a = <<EOF\nx\nEOF\nb = 2", R"({a: "x\n", b: 2})"},
        {"a = <<EOF\nx\nEOF", R"({a: "x\n"})"},               // closing line without line feed
        {"a = <<EOF\nx\n   EOF\n", R"({a: "x\n"})"},          // closing line may be indented
        {"a = <<END_1\n\"${x}\" \\n\nEND_1\n", R"({a: "\"${x}\" \\n\n"})"},
        {"a = <<-EOF\n    one\n      two\n    EOF\n", R"({a: "one\n  two\n"})"},
        {"a = <<-EOF\n\tone\n\ttwo\n\tEOF\n", R"({a: "one\ntwo\n"})"},
        {"a = <<-EOF\n  one\nEOF\n", R"({a: "  one\n"})"},   // closing line not indented
        {"a = <<-EOF\n    one\n  two\n    EOF\n", R"({a: "    one\n  two\n"})"},  // not all indented
        {"a = <<-EOF\n    EOF\n", R"({a: ""})"},
        {"a = <<EOF\r\nx\r\nEOF\r\n", R"({a: "x\n"})"},
    };
    expect_all(cases);
}

// Quoted and bare keys land in the same map, and a dot does not nest. Items need no line feed
// between them, and a comma after an item is optional. A word that merely begins like "true" is
// still an identifier.
TEST(HclKeys, IdentifiersAndQuotedKeys) {
    Case cases[] = {
        {"a_b-c.d9 = 1", "{a_b-c.d9: 1}"},  // a dotted identifier is one key
        {"_x = 1", "{_x: 1}"},
        {"Mixed = 1", "{Mixed: 1}"},         // letter case as written
        {R"("a b" = 1)", "{a b: 1}"},
        {R"("" = 1)", "{: 1}"},
        {R"("a\"b" = 1)", "{a\"b: 1}"},
        {"caf\xC3\xA9 = 1", "{caf\xC3\xA9: 1}"},
        {"truthy = true", "{truthy: true}"},
        {"a=1 b=2\nc = 3, d = 4,", "{a: 1, b: 2, c: 3, d: 4}"},
    };
    expect_all(cases);
}

// Input without any item is an empty map, not an error. Comments may stand between any two tokens
// shown here, but inside quotes "#" is text. A block comment ends only where "*" and "/" touch, so
// "* /" does not close it.
TEST(HclKeys, CommentsAndBlankInput) {
    Case cases[] = {
        {"", "{}"},
        {" \n\t\r\n", "{}"},
        {"# only a comment", "{}"},
        {"// only a comment\n", "{}"},
        {"/* a\n block */", "{}"},
        {"a = 1 # trailing\nb = 2 // trailing\n/* c = 3 */ d = 4", "{a: 1, b: 2, d: 4}"},
        {"a /* in */ = /* between */ 1", "{a: 1}"},
        {"a = \"# not a comment\"", R"({a: "# not a comment"})"},
        {"/* * / ** */ a = 1", "{a: 1}"},
    };
    expect_all(cases);
}

// An object under a key becomes a list holding one map, with or without "=". Each label adds one
// more such level: a "x" "y" { b = 1 } gives a list for a, in it a map with x, in that a list with
// y, and then the body.
TEST(HclShapes, ObjectsAndBlocks) {
    Case cases[] = {
        {"configureoauth { Enabled = true }", "{configureoauth: [{Enabled: true}]}"},
        {"a = { b = 1 }", "{a: [{b: 1}]}"},
        {"a {}", "{a: [{}]}"},
        {"a = {}", "{a: [{}]}"},
        {"a { b { c = 1 } d = [1] }", "{a: [{b: [{c: 1}], d: [1]}]}"},
        {"a { b = 1, c = 2, }", "{a: [{b: 1, c: 2}]}"},
        {"a \"x\" { b = 1 }", "{a: [{x: [{b: 1}]}]}"},
        {"a x { b = 1 }", "{a: [{x: [{b: 1}]}]}"},  // an identifier serves as a label
        {"a \"x\" \"y\" { b = 1 }", "{a: [{x: [{y: [{b: 1}]}]}]}"},
        {"a \"x\" {}", "{a: [{x: [{}]}]}"},
    };
    expect_all(cases);
}

// Gathering needs labels on both sides. For a "x" {}, then a = 3, then a "y" {}: the 3 replaces
// the list, the last block replaces the 3, and x does not come back. Blocks with the same label
// are kept as two list entries and are not merged.
TEST(HclShapes, RepeatedKeys) {
    Case cases[] = {
        // Labelled blocks sharing their first key gather into one list.
        {"a \"x\" { p = 1 }\na \"y\" { q = 2 }", "{a: [{x: [{p: 1}]}, {y: [{q: 2}]}]}"},
        {"a \"x\" { p = 1 }\nb = 0\na \"x\" { q = 2 }", "{a: [{x: [{p: 1}]}, {x: [{q: 2}]}], b: 0}"},
        {"a x y { p = 1 }\na x z { q = 2 }", "{a: [{x: [{y: [{p: 1}]}]}, {x: [{z: [{q: 2}]}]}]}"},
        // An unlabelled key that occurs again replaces the earlier one.
        {"a = 1\na = \"two\"", R"({a: "two"})"},
        {"a = [1]\na = [2]", "{a: [2]}"},
        {"a { p = 1 }\na { q = 2 }", "{a: [{q: 2}]}"},
        {"a \"x\" { p = 1 }\na = 3", "{a: 3}"},
        {"a = 3\na \"x\" { p = 1 }", "{a: [{x: [{p: 1}]}]}"},
        {"a \"x\" {}\na = 3\na \"y\" {}", "{a: [{y: [{}]}]}"},
        // Inside a block the same rules hold.
        {"o { a = 1\n a = 2\n b \"x\" {}\n b \"y\" {} }", "{o: [{a: 2, b: [{x: [{}]}, {y: [{}]}]}]}"},
    };
    expect_all(cases);
}

// Input whose first token is "{" is read as JSON, yet gives HCL shapes: an object under a key is a
// list of one map, in a list a plain map. Null becomes an empty text, since the tree expected here
// has no null, and the last of two equal keys wins.
TEST(HclJsonForm, ValuesAndShapes) {
    Case cases[] = {
        {"{}", "{}"},
        {" \n {\"a\": 1}", "{a: 1}"},
        {R"({"a": 1, "b": -2, "c": 1.5, "d": 1e2, "e": -0.5E-1, "f": 0})",
         "{a: 1, b: -2, c: 1.5, d: 100.0, e: -0.05, f: 0}"},
        {R"({"a": true, "b": false, "c": "x", "d": null})", R"({a: true, b: false, c: "x", d: ""})"},
        {R"({"a": "\" \\ \/ \b \f \n \r \t \u00e9 \ud83d\ude00 ${x}"})",
         R"({a: "\" \\ / \x08 \x0C \n \x0D \t \xC3\xA9 \xF0\x9F\x98\x80 ${x}"})"},
        {R"({"a.b": 1, "A": 2, "": 3})", "{: 3, A: 2, a.b: 1}"},
        {R"({"a": 1, "a": 2})", "{a: 2}"},
        {R"({"a": {"b": {"c": 1}}})", "{a: [{b: [{c: 1}]}]}"},
        {R"({"a": {}})", "{a: [{}]}"},
        {R"({"a": [1, "x", [true], {"b": 1}, {"c": {"d": 2}}]})",
         R"({a: [1, "x", [true], {b: 1}, {c: [{d: 2}]}]})"},
        {"{\r\n\t\"a\" :\r\n [ ] }\r\n", "{a: []}"},
    };
    expect_all(cases);
}

// Both spellings of a document must give the same tree, so code that reads the tree need not know
// the syntax used.
TEST(HclJsonForm, SameTreeAsTheHclSyntax) {
    struct Pair {
        std::string_view hcl, json;
    } pairs[] = {
        {"a = 1\nb = 2.5\nc = \"x\"\nd = true", R"({"a": 1, "b": 2.5, "c": "x", "d": true})"},
        {"configureoauth { Enabled = true }", R"({"configureoauth": {"Enabled": true}})"},
        {"a = { b = 1 }", R"({"a": {"b": 1}})"},
        {"a { b { c = [1, 2] } }", R"({"a": {"b": {"c": [1, 2]}}})"},
        {"a \"x\" { b = 1 }", R"({"a": {"x": {"b": 1}}})"},
        {"a \"x\" { b = 1 }\na \"y\" { c = 2 }", R"({"a": [{"x": {"b": 1}}, {"y": {"c": 2}}]})"},
        {"a = [{ b = 1 }, { c = 2 }]", R"({"a": [{"b": 1}, {"c": 2}]})"},
        {"a = [[1], []]", R"({"a": [[1], []]})"},
        {"a {}", R"({"a": {}})"},
        {"a = 1\na = 2", R"({"a": 1, "a": 2})"},
    };
    for (const auto& p : pairs) {
        std::string hcl = read(p.hcl);
        // Looks for the prefix at position 0 only. Without this check a pair that fails with the
        // same message in both syntaxes would count as equal.
        EXPECT_EQ(hcl.rfind("error", 0), std::string::npos) << p.hcl << " -> " << hcl;
        EXPECT_EQ(hcl, read(p.json)) << p.hcl << "  vs  " << p.json;
    }
}

// Each input must fail as a whole, with no partial tree for the part before the error. Several sit
// right at a limit: 9223372036854775808 is one above the largest signed 64-bit integer, and \400
// is octal for 256, one more than a byte holds. Others are legal in one syntax only: a trailing
// comma in a list or a comment passes in HCL but not in JSON.
TEST(HclFailures, SyntaxErrorsFailTheWholeFile) {
    std::string_view inputs[] = {
        // items
        "a", "a b", "a = ", "a =\n", "= 1", "a = 1 =", ", a = 1", "a = 1,,", "a b = 1", "a \"x\" = 1",
        "true = 1", "1 = 2", "a = foo", "a = null", "a = 1\n}", "a { b }", "a { b = 1", "a {", "{{}}x",
        "a = {", "a = { b = 1 ", "a = 1 ]", "a.b. = 1 x", "a = <<EOF", "[1]",
        // lists
        "a = [1 2]", "a = [,]", "a = [1,,2]", "a = [,1]", "a = [1", "a = [b]", "a = [1 = 2]", "a = [}",
        // numbers
        "a = 08", "a = 019", "a = 0x", "a = 0xg", "a = 1e", "a = 1e+", "a = 1.e", "a = -", "a = - 1",
        "a = +1", "a = .5", "a = 9223372036854775808", "a = -9223372036854775809",
        "a = 0x8000000000000000", "a = 1e999", "a = -1e999",
        // strings
        "a = \"x", "a = \"x\ny\"", "a = \"\\q\"", "a = \"\\'\"", "a = \"\\u12\"", "a = \"\\uD800\"",
        "a = \"\\U00110000\"", "a = \"\\400\"", "a = \"\\12\"", "a = \"\\x4\"", "a = \"${x\"", "a = \"\\",
        "a = \"${\\q}\"",
        // heredocs
        "a = <<EOF\nx\n", "a = <<EOF\nx\nEOF x\n", "a = <<EOF x\nEOF\n", "a = <<\nx\n\n", "a = <<-\nx\n-\n",
        "a = <EOF\nEOF\n", "a = <<EOF", "<<EOF\nx\nEOF\n = 1",
        // comments and characters
        "a = 1 / 2", "/* open", "a = 1 /", "a = 1 ; b = 2", "a = 1\fb = 2", "a = 1 @", "a = 1.5.3",
        "\xC2\xA0" "a = 1",
        // the JSON form
        "{", "{\"a\": 1", "{\"a\": 1,}", "{\"a\" 1}", "{a: 1}", "{'a': 1}", "{\"a\": 01}", "{\"a\": 1.}",
        "{\"a\": .5}", "{\"a\": +1}", "{\"a\": 1e}", "{\"a\": tru}", "{\"a\": nul}", "{\"a\": [1,]}",
        "{\"a\": [1 2]}", "{\"a\": \"\\q\"}", "{\"a\": \"\\u12\"}", "{\"a\": \"\\ud800\"}",
        "{\"a\": \"\\udc00\"}", "{\"a\": \"\\ud800\\u0041\"}", "{\"a\": \"x\ny\"}", "{\"a\": \"\t\"}",
        "{\"a\": 1} x", "{} {}", "{\"a\": 1} // c", "{/* c */}", "{\"a\": 99999999999999999999}",
        "{\"a\": 1e999}", "{\"a\": \"x}",
    };
    for (std::string_view in : inputs) EXPECT_FALSE(parse_hcl(in).ok()) << "input: " << in;
}

TEST(HclFailures, BadBytesFailTheWholeFile) {
    using namespace std::string_literals;
    // The s suffix passes the literal's full length, so the text after an embedded NUL is kept; a
    // conversion from a plain literal would stop there and test a shorter, valid input. Bad bytes
    // count even inside comments. Unlike the dotenv reader, this one refuses a byte-order mark at
    // the start.
    std::string inputs[] = {
        "\xEF\xBB\xBF" "a = 1",
        "\xEF\xBB\xBF" "{\"a\": 1}",
        "a = 1\n\0"s,
        "a = \"x\0y\""s,
        "# \0\na = 1"s,
        "a = \"\xFF\"",
        "# \xC3\n a = 1",
        "a = \"\xC0\xAF\"",       // overlong
        "a = \"\xED\xA0\x80\"",   // surrogate
        "a = \"\xF4\x90\x80\x80\"",  // above U+10FFFF
        "{\"a\": \"\xFF\"}",
    };
    for (const std::string& in : inputs) EXPECT_FALSE(parse_hcl(in).ok()) << "input: " << in;
}

// Lines and columns count from 1, and columns count characters, not bytes: in the second case the
// two-byte character is one column, which puts the "@" at 12 instead of 13. The view of length 7
// keeps the NUL and the closing quote, which a plain literal would lose.
TEST(HclFailures, ErrorsCarryTheirPosition) {
    Case cases[] = {
        {"a = 1\nb = 2\n  c = foo\n", "error: hcl: line 3, column 7: expected a value, found identifier"},
        {"a = \"caf\xC3\xA9\" @", "error: hcl: line 1, column 12: illegal character '@'"},
        {"{\n  \"a\": [1,\n  2 3]}", "error: hcl: line 3, column 5: expected ',' or ']' in an array"},
        {"a = 1\n# \xFF", "error: hcl: line 2, column 3: invalid UTF-8"},
        {std::string_view("a = \"\0\"", 7), "error: hcl: line 1, column 6: NUL byte"},
        {"\xEF\xBB\xBF" "a = 1", "error: hcl: line 1, column 1: byte-order mark"},
    };
    expect_all(cases);
}

// Nesting beyond the bound fails cleanly, in both syntaxes, whatever builds
// it: lists, objects, blocks or labels.
TEST(HclFailures, DeepNestingFailsCleanly) {
    auto repeat = [](std::string_view s, int n) {
        std::string out;
        for (int i = 0; i < n; ++i) out += s;
        return out;
    };
    // Far beyond what a recursive reader could follow without a bound before its stack ran out.
    // The last two inputs are never closed.
    const int deep = 100000;
    std::string inputs[] = {
        "a = " + repeat("[", deep) + repeat("]", deep),
        "a = " + repeat("{b = ", deep) + "1" + repeat("}", deep),
        repeat("a {", deep) + repeat("}", deep),
        "a " + repeat("b ", deep) + "{}",
        "{\"a\": " + repeat("[", deep) + repeat("]", deep) + "}",
        "{\"a\": " + repeat("{\"b\": ", deep) + "1" + repeat("}", deep) + "}",
        "a = " + repeat("[", deep),
        repeat("{", deep),
    };
    // Only the start of the input is shown, as each is at least 100000 characters long.
    for (const std::string& in : inputs) EXPECT_FALSE(parse_hcl(in).ok()) << in.substr(0, 40);

    // A modest depth is fine, and the result goes away without trouble.
    auto ok = parse_hcl("a = " + repeat("[", 100) + repeat("]", 100) + "\n" + repeat("b {", 100) +
                        repeat("}", 100) + "\n" + "c " + repeat("l ", 100) + "{}");
    // ASSERT, not EXPECT, because the next line reads the root, which exists only on success.
    ASSERT_TRUE(ok.ok()) << ok.error().message;
    // The keys a, b and c; all further nesting lies below them.
    EXPECT_EQ(ok->root().size(), 3u);
}

TEST(HclInput, LargeFilesRead) {
    std::string big;
    // Each round writes a labelled block under a key of its own, such as k7 "l" { v = [7, "s"] },
    // so nothing is replaced or gathered.
    for (int i = 0; i < 20000; ++i) {
        std::string n = std::to_string(i);
        big.append("k").append(n).append(" \"l\" { v = [").append(n).append(", \"s\"] }\n");
    }
    // A single string of 1048576 characters, so long tokens are covered as well as many short
    // ones.
    big += "s = \"" + std::string(1 << 20, 'x') + "\"\n";
    auto r = parse_hcl(big);
    ASSERT_TRUE(r.ok()) << r.error().message;
    // The 20000 block keys plus s.
    EXPECT_EQ(r->root().size(), 20001u);
    // A sample from among the many keys, with its label, block and list levels intact.
    EXPECT_EQ(show(*r->root().find("k7")), "[{l: [{v: [7, \"s\"]}]}]");
    // The length proves the long string arrived whole, without printing a mebibyte on failure.
    EXPECT_EQ(r->root().find("s")->text().size(), 1u << 20);
}

}  // namespace
