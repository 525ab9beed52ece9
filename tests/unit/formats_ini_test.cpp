// The INI reader: sections, keys and values, continuation lines and
// substitution with its bound.
#include <gtest/gtest.h>

#include <string>

#include "configloader/formats/formats.hpp"
#include "tests/unit/tree_helpers.hpp"

namespace {

using configloader::Tree;
using configloader::formats::parse_ini;

std::string read(const std::string& file) { return tree_helpers::shown(parse_ini, file); }

struct Case {
    std::string input;
    std::string want;
};

// Taking an initializer_list lets each test write its rows inline. PrintToString shows line feeds
// and other control characters as escapes, so a failing input can be read from the log.
void check(std::initializer_list<Case> cases) {
    for (const Case& c : cases) EXPECT_EQ(read(c.input), c.want) << "input: " << testing::PrintToString(c.input);
}

// The section name runs to the last "]" before a comment, and its blanks count: "[a] x ] y" names
// "a] x ". A header seen again continues its section, and a section without keys leaves nothing in
// the result.
TEST(Ini, SectionsGiveFlatKeys) {
    check({
        {"", "{}"},
        {"configureoauth = true", R"({DEFAULT.configureoauth:"true"})"},
        {"[s]\na=1", R"({s.a:"1"})"},
        {"a=0\n[s]\na=1\n[t]\nb=2\n[s]\nc=3", R"({DEFAULT.a:"0",s.a:"1",s.c:"3",t.b:"2"})"},
        {"[DEFAULT]\nk=1", R"({DEFAULT.k:"1"})"},
        {"[ s ]\nk=1", R"({ s .k:"1"})"},
        {"[a]]\nk=1", R"({a].k:"1"})"},
        {"[a] ; c\nk=1", R"({a.k:"1"})"},
        {"[a] x ] y\nk=1", R"({a] x .k:"1"})"},
        {"[a.b]\nc=1", R"({a.b.c:"1"})"},
        // Flat keys that coincide: the later section wins.
        {"[a]\nb.c=1\n[a.b]\nc=2", R"({a.b.c:"2"})"},
        {"[a.b]\nc=2\n[a]\nb.c=1", R"({a.b.c:"1"})"},
        {"[s]", "{}"},
    });
}

// Only a complete mark at the start is dropped, and the text after a two-byte mark is still read
// byte by byte. The lone EF BB in the last row therefore stays in the key.
TEST(Ini, LinesCommentsAndMarks) {
    check({
        {"# c\n; c\n  \t# c\n\n   \nk=1", R"({DEFAULT.k:"1"})"},
        {"\xC2\xA0\xE3\x80\x80k=1", R"({DEFAULT.k:"1"})"},
        {"[s]\r\nk = v\r\n", R"({s.k:"v"})"},
        {"\xEF\xBB\xBFk=1", R"({DEFAULT.k:"1"})"},
        {"\xFF\xFEk=1", R"({DEFAULT.k:"1"})"},
        {"\xFE\xFF[s]\nk=1", R"({s.k:"1"})"},
        {"\xEF\xBBk=1", "{DEFAULT.\xEF\xBBk:\"1\"}"},
    });
}

// An unclosed triple quote or backtick fails even at the end of the file, whereas a value with an
// unmatched single or double quote is kept as written; see Values.
TEST(Ini, Failures) {
    for (const char* c : {"[s", "[]", "k", "k=1\n[s]\nbad", "=v", ":v", "  = v", "\"\" = v", "\"k = v", "`k = v",
                          "k = \"\"\"abc", "k = \"\"\"abc\nmore", "k = `abc\n"})
        EXPECT_EQ(read(c), "fail") << "input: " << testing::PrintToString(c);
}

TEST(Ini, Keys) {
    check({
        {"a b = 1", R"({DEFAULT.a b:"1"})"},
        {"k : v", R"({DEFAULT.k:"v"})"},
        {"k=a=b", R"({DEFAULT.k:"a=b"})"},
        {"k:a=b", R"({DEFAULT.k:"a=b"})"},
        {"\"a=b\" = 1", R"({DEFAULT.a=b:"1"})"},
        {"`a:b` : 1", R"({DEFAULT.a:b:"1"})"},
        {"\"\"\"a\"b\"\"\" = 1", R"({DEFAULT.a"b:"1"})"},
        {"\" a \" = 1", R"({DEFAULT.a:"1"})"},
        {"\"a\"junk = 1", R"({DEFAULT.a:"1"})"},
        {"k=1\nk=2", R"({DEFAULT.k:"2"})"},
        {"- = x\n- = y\n[s]\n- = z", R"({DEFAULT.#1:"x",DEFAULT.#2:"y",s.#1:"z"})"},
        // Numbered per section: a repeated header goes on counting.
        {"[s]\n-=a\n[t]\n-=b\n[s]\n-=c", R"({s.#1:"a",s.#2:"c",t.#1:"b"})"},
        {"[configureoauth]\n- = 1\n[t]\n- = 2\n[configureoauth]\n- = 3",
         R"({configureoauth.#1:"1",configureoauth.#2:"3",t.#1:"2"})"},
    });
}

// A comment is cut off before plain quotes are looked at, so "v # x" leaves an opening quote and
// v. Triple quotes and backticks do protect "#" and ";", and keep line ends as they are, \r
// included.
TEST(Ini, Values) {
    check({
        {"k =   v  ", R"({DEFAULT.k:"v"})"},
        {"k=", R"({DEFAULT.k:""})"},
        {"k = v # c", R"({DEFAULT.k:"v"})"},
        {"k = v;c", R"({DEFAULT.k:"v"})"},
        {"k = 'v'", R"({DEFAULT.k:"v"})"},
        {"k = \"v\"", R"({DEFAULT.k:"v"})"},
        {"k = 'v\"", R"({DEFAULT.k:"'v\""})"},
        {"k = 'a'b'", R"({DEFAULT.k:"'a'b'"})"},
        {"k = \"v # x\"", R"({DEFAULT.k:"\"v"})"},
        {"k = \"\"\"a # b\"\"\" junk", R"({DEFAULT.k:"a # b"})"},
        {"k = \"\"\"a\nb\"\"\"\nj=1", "{DEFAULT.j:\"1\",DEFAULT.k:\"a\\x0ab\"}"},
        {"k = \"\"\"a\r\n b\r\nc\"\"\" x\r\n", "{DEFAULT.k:\"a\\x0d\\x0a b\\x0d\\x0ac\"}"},
        {"k = `a;b`", R"({DEFAULT.k:"a;b"})"},
        {"k = `x\ny`z`", "{DEFAULT.k:\"x\\x0ay`z\"}"},
    });
}

// Joining drops the next line's leading blanks but keeps those before the backslash. A joined
// value keeps its quotes and comment marks, and a line that looks like a header is taken in as
// text, so j stays in DEFAULT.
TEST(Ini, ContinuationLines) {
    check({
        {"k = a \\\n  b  \\\n c\nj=1", R"({DEFAULT.j:"1",DEFAULT.k:"a b  c"})"},
        {"k = a\\\n\nj=1", R"({DEFAULT.j:"1",DEFAULT.k:"a"})"},
        {"k = 'a' ; c \\\nb", R"({DEFAULT.k:"'a' ; c b"})"},
        {"k = a\\", R"({DEFAULT.k:"a"})"},
        {"k = a\\\n[s]\nj=1", R"({DEFAULT.j:"1",DEFAULT.k:"a[s]"})"},
    });
}

// A name is looked up in the key's own section, then in its dotted parents from the nearest
// outwards, skipping absent ones, and last in DEFAULT.
TEST(Ini, Substitution) {
    check({
        {"[s]\nname=x\nv=%(name)s", R"({s.name:"x",s.v:"x"})"},
        {"name=d\n[s]\nv=%(name)s", R"({DEFAULT.name:"d",s.v:"d"})"},
        {"name=d\n[s]\nname=s\nv=%(name)s", R"({DEFAULT.name:"d",s.name:"s",s.v:"s"})"},
        {"[a]\nn=A\n[a.b]\nn=AB\n[a.b.c]\nv=%(n)s", R"({a.b.c.v:"AB",a.b.n:"AB",a.n:"A"})"},
        {"[a]\nn=A\n[a.b.c]\nv=%(n)s", R"({a.b.c.v:"A",a.n:"A"})"},
        {"[a]\nn=A\n[a.b]\nx=1\n[a.b.c]\nv=%(n)s", R"({a.b.c.v:"A",a.b.x:"1",a.n:"A"})"},
        // A key's own name: only DEFAULT is looked at.
        {"v=d\n[s]\nv=%(v)s", R"({DEFAULT.v:"d",s.v:"d"})"},
        {"[a]\nv=A\n[a.b]\nv=%(v)s", R"({a.b.v:"%(v)s",a.v:"A"})"},
        {"n=x\nv=%(n)s-%(n)s", R"({DEFAULT.n:"x",DEFAULT.v:"x-x"})"},
        // The raw value comes in, and is worked on in the next step.
        {"a=%(b)s\nb=B\nv=<%(a)s>", R"({DEFAULT.a:"B",DEFAULT.b:"B",DEFAULT.v:"<B>"})"},
        // A name found nowhere ends the substitution.
        {"n=x\nv=%(missing)s %(n)s", R"({DEFAULT.n:"x",DEFAULT.v:"%(missing)s %(n)s"})"},
        {"n=x\nv=%(n)x %(n)s", R"({DEFAULT.n:"x",DEFAULT.v:"%(n)x x"})"},
        {"n=x\nv=%()s %(a)b)s", R"({DEFAULT.n:"x",DEFAULT.v:"%()s %(a)b)s"})"},
        {"a%(b=1\nv=%(a%(b)s", R"({DEFAULT.a%(b:"1",DEFAULT.v:"1"})"},
        {"v=%(v)s", R"({DEFAULT.v:"%(v)s"})"},
    });
}

// DEFAULT: v = %(k1)s, k1 = %(k2)s, ..., k(n-1) = %(kn)s, kn = end.
std::string chain(int n) {
    std::string file = "v = %(k1)s\n";
    auto k = [](int i) {
        std::string s = std::to_string(i);
        s.insert(s.begin(), 'k');  // not "k" + string: g++ 12 misreports it under -Wrestrict
        return s;
    };
    for (int i = 1; i < n; ++i) file += k(i) + " = %(" + k(i + 1) + ")s\n";
    return file + k(n) + " = end\n";
}

TEST(Ini, AtMost99Replacements) {
    EXPECT_EQ(tree_helpers::at(parse_ini(chain(99))->root(), "DEFAULT.v"), "\"end\"");
    EXPECT_EQ(tree_helpers::at(parse_ini(chain(100))->root(), "DEFAULT.v"), "\"%(k100)s\"");
}

TEST(Ini, SubstitutionBound) {
    // Doubling at each of the 99 steps.
    EXPECT_EQ(read("v = %(v)s%(v)s"), "fail");
    EXPECT_EQ(read("v = %(v)s%(v)s\n[s]\nv = %(v)s"), "fail");
    // 1 MiB for all that substitution builds in a small file.
    auto repeated = [](int times) {
        std::string f = "a = " + std::string(1024, 'x') + "\nb = ";
        for (int i = 0; i < times; ++i) f += "%(a)s";
        return f;
    };
    // 1020 copies of 1024 bytes make 1044480, below the bound of 1048576; 1030 copies make
    // 1054720, above it.
    EXPECT_NE(read(repeated(1020)), "fail");
    EXPECT_EQ(read(repeated(1030)), "fail");
}

TEST(Ini, LongDottedSectionNamesStayLinear) {
    std::string name = "s";
    for (int i = 0; i < 100000; ++i) name += ".s";
    // Substitution finds the nearest section in linear time; the key itself
    // then nests too deep for the builder.
    EXPECT_FALSE(parse_ini("n = top\n[" + name + "]\nv = %(n)s\n[s.s]\nn = near"));
    std::string shallow = "s";
    for (int i = 0; i < 900; ++i) shallow += ".s";
    auto r = parse_ini("n = top\n[" + shallow + "]\nv = %(n)s\n[s.s]\nn = near");
    ASSERT_TRUE(r);
    EXPECT_EQ(tree_helpers::at(r->root(), shallow + ".v"), "\"near\"");
}

}  // namespace
