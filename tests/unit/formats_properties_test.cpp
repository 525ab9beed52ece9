// The .properties reader: the line format, expansion and its bounds, and
// dotted keys as nested maps.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "configloader/formats/formats.hpp"
#include "tests/unit/tree_helpers.hpp"

namespace {

using configloader::Tree;
using configloader::formats::parse_properties;

std::string read(const std::string& file) { return tree_helpers::shown(parse_properties, file); }

struct Case {
    std::string input;
    std::string want;
};

void check(const Case* begin, const Case* end) {
    for (const Case* c = begin; c != end; ++c)
        EXPECT_EQ(read(c->input), c->want) << "input: " << testing::PrintToString(c->input);
}
#define CHECK_CASES(cases) check(std::begin(cases), std::end(cases))

TEST(Properties, KeysSeparatorsAndValues) {
    Case cases[] = {
        {"", "{}"},
        {"a=b", R"({a:"b"})"},
        {"a = b", R"({a:"b"})"},
        {"a:b", R"({a:"b"})"},
        {"a\t:\tb", R"({a:"b"})"},
        {"a b", R"({a:"b"})"},
        {"a\fb", R"({a:"b"})"},
        {"a   b c", R"({a:"b c"})"},
        {"a = = b", R"({a:"= b"})"},
        {"a := b", R"({a:"= b"})"},
        {"a =: b", R"({a:": b"})"},
        {"a", R"({a:""})"},
        {"a\n", R"({a:""})"},
        {"a =", R"({a:""})"},
        {"a   \n", R"({a:""})"},
        {"   a = b", R"({a:"b"})"},
        {"a = b  ", R"({a:"b  "})"},
        {"a = b # not a comment", R"({a:"b # not a comment"})"},
        {"a = b\n\n\n  \t\nc = d", R"({a:"b",c:"d"})"},
        {"A = 1", R"({A:"1"})"},
        {"a=1\na=2", R"({a:"2"})"},
        {std::string("a=x\0y", 5), R"({a:"x\x00y"})"},
    };
    CHECK_CASES(cases);
}

TEST(Properties, CommentsAndLineEnds) {
    Case cases[] = {
        {"# c\n! c\n  \t# c\na=b", R"({a:"b"})"},
        {"#a=b", "{}"},
        {"a=b\n# c", R"({a:"b"})"},
        {"# c \\\na=b", R"({a:"b"})"},  // a comment does not continue
        {"# c \\", "{}"},                // nor is its backslash an escape
        {"a=1\rb=2", R"({a:"1",b:"2"})"},
        {"a=1\r\nb=2\r\n", R"({a:"1",b:"2"})"},
        {"key\rvalue", R"({key:"",value:""})"},
    };
    CHECK_CASES(cases);
}

TEST(Properties, Escapes) {
    Case cases[] = {
        {R"(a = x\ty\nz\rw\fv)", R"({a:"x\x09y\x0az\x0dw\x0cv"})"},
        {R"(a = \u0041\u00e9\u20AC)", "{a:\"A\xC3\xA9\xE2\x82\xAC\"}"},
        {R"(a = \u0000)", R"({a:"\x00"})"},
        {R"(a = \q\\\=\:\#)", R"({a:"q\\=:#"})"},
        {R"(a\ b = c)", R"({a b:"c"})"},
        {R"(a\:b = c)", R"({a:b:"c"})"},
        {R"(a\=b:c)", R"({a=b:"c"})"},
        {R"(\#a = c)", R"({#a:"c"})"},
        {R"(a\tb = c)", "{a\tb:\"c\"}"},
        {R"(a = \\)", R"({a:"\\"})"},  // an escaped backslash may end the file
        // A backslash and a line feed inside a key give a line feed.
        {"a\\\nb = c", "{a\nb:\"c\"}"},
        // A surrogate half has no UTF-8 form.
        {R"(a = \uD800)", "{a:\"\xEF\xBF\xBD\"}"},
    };
    CHECK_CASES(cases);
}

TEST(Properties, Continuation) {
    Case cases[] = {
        {"a = x\\\n   y", R"({a:"xy"})"},
        {"a = x \\\n\t\f y", R"({a:"x y"})"},
        {"a = x\\\ry", R"({a:"xy"})"},
        {"a = \\\n  \\\n  y", R"({a:"y"})"},
        {"a = x\\\n", R"({a:"x"})"},
        {"a = x\\\n\nb = c", R"({a:"x",b:"c"})"},
        {"a = x\\\n# y", R"({a:"x# y"})"},
        {"a \\\n : b", R"({a:": b"})"},
        {"a = x\\\\\nb = c", R"({a:"x\\",b:"c"})"},
        // With CRLF the continuation takes only the carriage return.
        {"a = x\\\r\n  y = z", R"({a:"x",y:"z"})"},
    };
    CHECK_CASES(cases);
}

TEST(Properties, Utf8AndByteOrderMark) {
    Case cases[] = {
        {"a = \xC3\xA9", "{a:\"\xC3\xA9\"}"},
        {"a = x\xFFy", "{a:\"x\xEF\xBF\xBDy\"}"},
        {"a = \xE2\x82", "{a:\"\xEF\xBF\xBD\xEF\xBF\xBD\"}"},
        {"\xEF\xBB\xBF" "a = b", "{\xEF\xBB\xBF" "a:\"b\"}"},
        {"\xEF\xBB\xBF# c", "{\xEF\xBB\xBF#:\"c\"}"},
    };
    CHECK_CASES(cases);
}

TEST(Properties, LineFormatFailures) {
    const char* cases[] = {
        "=b", " :b", "a=b\n=c", "  = c",
        R"(a=\u00)", R"(a=\u00G0)", R"(a=\u)", R"(\u12=x)", "a=\\u12\\\n34",
        "a=\\", "a\\", "x=1\ny=\\", "x=1\n\\",
    };
    for (const char* c : cases) EXPECT_EQ(read(c), "fail") << "input: " << testing::PrintToString(c);
}

class PropertiesEnv : public testing::Test {
protected:
    void SetUp() override {
        setenv("DIVOVO_KV_FLAG", "yes", 1);
        setenv("DIVOVO_KV_REF", "<${b}>", 1);
        setenv("DIVOVO_KV_SELF", "${DIVOVO_KV_SELF}", 1);
        setenv("DIVOVO_KV_OPEN", "${", 1);
        unsetenv("DIVOVO_KV_UNSET");
    }
    void TearDown() override {
        for (const char* n : {"DIVOVO_KV_FLAG", "DIVOVO_KV_REF", "DIVOVO_KV_SELF", "DIVOVO_KV_OPEN"}) unsetenv(n);
    }
};

TEST_F(PropertiesEnv, Expansion) {
    Case cases[] = {
        {"a=1\nb=${a}", R"({a:"1",b:"1"})"},
        {"b=${a}\na=1", R"({a:"1",b:"1"})"},
        {"a=${b}${b}\nb=x", R"({a:"xx",b:"x"})"},
        {"a=${b}\nb=${c}\nc=z", R"({a:"z",b:"z",c:"z"})"},
        {"a=x${DIVOVO_KV_UNSET}y", R"({a:"xy"})"},
        {"configureoauth = ${DIVOVO_KV_FLAG}", R"({configureoauth:"yes"})"},
        {"DIVOVO_KV_FLAG=file\na=${DIVOVO_KV_FLAG}", R"({DIVOVO_KV_FLAG:"file",a:"file"})"},
        {"a=${DIVOVO_KV_REF}\nb=1", R"({a:"<1>",b:"1"})"},  // the environment's text is expanded too
        {"a=${}", R"({a:""})"},
        {"a=$ {b} $b {b}\nb=1", R"({a:"$ {b} $b {b}",b:"1"})"},
        {"${a}=1\na=2", R"({${a}:"1",a:"2"})"},
        // Escapes are read before expansion: "\\}" does not hide a "}".
        {"a=${b\\}c}\nb}c=1", R"({a:"c}",b}c:"1"})"},
        // The name runs to the first "}", and the search starts again from
        // the beginning: a "$" before a result that begins with "{" opens a
        // new reference.
        {"a=${x${y}}", R"({a:"}"})"},
        {"a=$${b}\nb={c}\nc=X", R"({a:"X",b:"{c}",c:"X"})"},
        {"a=${b}{c}\nb=$\nc=X", R"({a:"X",b:"$",c:"X"})"},
        {"a=${b}c}\nb=${\nc=X", "fail"},
        {"a=${b}\nb=${c\nc=X", "fail"},
    };
    CHECK_CASES(cases);
}

TEST_F(PropertiesEnv, ExpansionFailures) {
    const char* cases[] = {
        "a=${b",
        "a=x\nunused=${nope",
        "configureoauth = ${configureoauth}",
        "a=${b}\nb=${a}",
        "a=${b}\nb=${c}\nc=${b}",
        "a=${DIVOVO_KV_SELF}",
        "a=${DIVOVO_KV_OPEN}",
    };
    for (const char* c : cases) EXPECT_EQ(read(c), "fail") << "input: " << testing::PrintToString(c);
}

// "k" and the number (built without "literal" + string, which g++ 12
// misreports under -Wrestrict).
std::string k(int i) {
    std::string s = std::to_string(i);
    s.insert(s.begin(), 'k');
    return s;
}

// k0 = ${k1}, ..., k(n-1) = ${kn}, kn = tail: a chain of n + 1 names.
std::string chain(int n, bool reversed, const std::string& tail = "end") {
    std::vector<std::string> lines;
    for (int i = 0; i < n; ++i) lines.push_back(k(i) + "=${" + k(i + 1) + "}");
    lines.push_back(k(n) + "=" + tail);
    if (reversed) std::reverse(lines.begin(), lines.end());
    std::string out;
    for (const auto& l : lines) out += l + "\n";
    return out;
}

TEST(Properties, ReferencesNest63DeepButNot64) {
    // The answer must not depend on which key is expanded first.
    for (bool reversed : {false, true}) {
        auto ok = parse_properties(chain(63, reversed));
        ASSERT_TRUE(ok) << "reversed " << reversed;
        EXPECT_EQ(tree_helpers::at(ok->root(), "k0"), "\"end\"");
        EXPECT_FALSE(parse_properties(chain(64, reversed))) << "reversed " << reversed;
    }
    // A name that nobody defines counts as well.
    EXPECT_TRUE(parse_properties(chain(62, false, "${DIVOVO_KV_UNSET}")));
    EXPECT_FALSE(parse_properties(chain(63, false, "${DIVOVO_KV_UNSET}")));
}

TEST(Properties, ExpansionThatDoublesFailsFast) {
    std::string file;
    for (int i = 1; i < 64; ++i)
        file += k(i) + "=${" + k(i + 1) + "}${" + k(i + 1) + "}\n";
    file += "k64=x\n";
    EXPECT_FALSE(parse_properties(file));

    // The same with empty results does no work worth the name either.
    std::string empty = file.substr(0, file.size() - 2) + "\n";
    auto r = parse_properties(empty);
    ASSERT_TRUE(r);
    EXPECT_EQ(tree_helpers::at(r->root(), "k1"), "\"\"");
}

// a holds `unit` bytes, b refers to it `times` times.
std::string repeated(std::size_t unit, std::size_t times) {
    std::string file = "a=" + std::string(unit, 'x') + "\nb=";
    for (std::size_t i = 0; i < times; ++i) file += "${a}";
    return file + "\n";
}

TEST(Properties, ExpansionBound) {
    // Small files: 1 MiB for all values together (a counts once, b whole).
    EXPECT_TRUE(parse_properties(repeated(1024, 1022)));
    EXPECT_FALSE(parse_properties(repeated(1024, 1024)));
    // Large files: 64 times the file's size.
    const std::size_t mib = 1 << 20;
    EXPECT_TRUE(parse_properties(repeated(mib, 62)));
    EXPECT_FALSE(parse_properties(repeated(mib, 64)));
}

TEST(Properties, DottedKeysNest) {
    Case cases[] = {
        {"a=1\na.b=2", R"({a:{b:"2"}})"},
        {"a.b=2\na=1", R"({a:"1"})"},
        {"a.b=1\na.c=2\nd=3", R"({a:{b:"1",c:"2"},d:"3"})"},
        {"a.b.c=1\na.b.d=2", R"({a:{b:{c:"1",d:"2"}}})"},
        {"a..b=1", R"({a:{:{b:"1"}}})"},
        {".a=1", R"({:{a:"1"}})"},
        {"a.=1", R"({a:{:"1"}})"},
        // A key keeps the position of its first appearance.
        {"a=1\na.b=2\na=3", R"({a:{b:"2"}})"},
        {"a.b=1\nc=2\na.b=3", R"({a:{b:"3"},c:"2"})"},
        {"A.B=1\na.b=2", R"({A:{B:"1"},a:{b:"2"}})"},
    };
    CHECK_CASES(cases);
}

TEST(Properties, DeepDottedKeysFail) {
    std::string key = "k";
    for (std::size_t i = 1; i < configloader::formats::kMaxDepth; ++i) key += ".k";  // as many parts as levels
    EXPECT_TRUE(parse_properties(key + "=1"));
    EXPECT_FALSE(parse_properties(key + ".k=1"));
}

TEST(Properties, HugeInputStaysLinear) {
    std::string file;
    for (int i = 0; i < 200000; ++i) file += k(i) + " = ${" + k(i + 1) + "}x\n";
    // A chain of 200,000: too deep, found without walking it whole each time.
    EXPECT_FALSE(parse_properties(file));
    std::string flat(4 << 20, 'v');
    auto r = parse_properties("k=" + flat + "${}");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->root().find("k")->text().size(), flat.size());
}

}  // namespace
