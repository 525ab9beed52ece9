// The dotenv reader: entries, quoting, expansion and its bound.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "configloader/formats/formats.hpp"
#include "tests/unit/tree_helpers.hpp"

namespace {

using configloader::Tree;
using configloader::formats::parse_dotenv;

// Gives the tree as one line, such as {A:"1"}, or "fail" when the file is refused. Keys come
// sorted, not in file order: a=1 before B=$a shows B first.
std::string read(const std::string& file) { return tree_helpers::shown(parse_dotenv, file); }

// Owns its strings, because some inputs and results are put together at run time from long
// temporaries.
struct Case {
    std::string input;
    std::string want;
};

class Dotenv : public testing::Test {
protected:
    // Expansion falls back to the process environment, so it is pinned before each test: one
    // variable with a known value, overwriting any that exists, and two that must be absent.
    void SetUp() override {
        setenv("DIVOVO_KV_FLAG", "true", 1);
        unsetenv("DIVOVO_KV_UNSET");
        unsetenv("DIVOVO_KV_LATER");
    }
    void TearDown() override { unsetenv("DIVOVO_KV_FLAG"); }

    // PrintToString escapes control characters, so tabs and carriage returns stay visible in a
    // failure message.
    static void check(std::initializer_list<Case> cases) {
        for (const Case& c : cases) EXPECT_EQ(read(c.input), c.want) << "input: " << testing::PrintToString(c.input);
    }
};

// "export" is a prefix only when blanks and a key follow; export=1 defines a key of that name. A
// colon separates only with a blank or tab after it, and that one character is consumed. Of
// duplicate keys the last wins.
TEST_F(Dotenv, Entries) {
    check({
        {"", "{}"},
        {"A=1", R"({A:"1"})"},
        {"  A \t=  1  ", R"({A:"1"})"},
        {"export A=1", R"({A:"1"})"},
        {"  export \t A=1", R"({A:"1"})"},
        {"exportA=1", R"({exportA:"1"})"},
        {"export=1", R"({export:"1"})"},
        {"export =1", R"({export:"1"})"},
        {"a.b_C9=1", R"({a.b_C9:"1"})"},
        {"A: value", R"({A:"value"})"},
        {"A:\tvalue", R"({A:"value"})"},
        {"A:  value", R"({A:"value"})"},     // the second blank belongs to the value
        {"A:\t\tvalue", "{A:\"\\x09value\"}"},
        {"A=", R"({A:""})"},
        {"A:\t", R"({A:""})"},
        {"A= # c", R"({A:""})"},
        {"A=1 # c", R"({A:"1"})"},
        {"A=1#c", R"({A:"1"})"},
        {"A=x y", R"({A:"x y"})"},
        {"A=x\t", "{A:\"x\\x09\"}"},          // only blanks are trimmed
        {"A=1\nA=2", R"({A:"2"})"},
        {"A=1\r\nB=2\r\n", R"({A:"1",B:"2"})"},
        {"# c\n\n   \n\t# c\nA=1", R"({A:"1"})"},
        {"\xC2\xA0\n\v\n\xE3\x80\x80# c\nA=1", R"({A:"1"})"},  // Unicode white space
        {"\xEF\xBB\xBF" "A=1", R"({A:"1"})"},
    });
}

// One bad line fails the whole file, even between two good entries. The mark that may open a file
// is accepted there once; repeated or on a later line it makes the line invalid.
TEST_F(Dotenv, LinesThatAreNoEntryFail) {
    for (const char* c : {"KEY:value", "A", "export A", "A B=1", "A := 1", "A :x", "-A=1", "A=1\nbad line\nB=2",
                          "A=1\n\xEF\xBB\xBF" "B=2", "\xEF\xBB\xBF\xEF\xBB\xBF" "A=1"})
        EXPECT_EQ(read(c), "fail") << "input: " << testing::PrintToString(c);
}

// Quotes are removed only as a closed pair, otherwise they stay in the value. Escapes such as \n
// work in double quotes alone. In the case of two backslashes and an n, the second backslash and
// the n become a line feed first, then the remaining backslash is dropped.
TEST_F(Dotenv, Quoting) {
    check({
        {R"(A="x # y" # c)", R"({A:"x # y"})"},
        {R"(A='x' # c 'y')", R"({A:"x' # c 'y"})"},  // up to the last quote that only a comment follows
        {R"(A="x"y)", R"({A:"\"x\"y"})"},
        {R"(A='x)", R"({A:"'x"})"},
        {R"(A=")", R"({A:"\""})"},
        {R"(A='')", R"({A:""})"},
        {R"(A='")", R"({A:""})"},                    // any two quotes
        {R"(A="  x  ")", R"({A:"  x  "})"},
        {R"(A: ' x ')", R"({A:" x "})"},
        {R"(A="x\ny")", "{A:\"x\\x0ay\"}"},
        {R"(A="x\ry")", "{A:\"x\\x0dy\"}"},
        {R"(A='x\ny')", R"({A:"x\\ny"})"},
        {R"(A=x\ny)", R"({A:"x\\ny"})"},
        {R"(A="a\"b\\c\$d")", R"({A:"a\"b\\c$d"})"},
        {R"(A="\\n")", "{A:\"\\x0a\"}"},              // \n is replaced before backslashes go
        {R"(A="x\")", R"({A:"x\\"})"},
    });
}

// References see what was read so far: a key defined further down gives an empty text, and A=$A$A
// uses the earlier A. The file wins over the environment. Single quotes or a backslash keep the
// dollar sign, and a lower-case name is not expanded.
TEST_F(Dotenv, Expansion) {
    check({
        {R"(CONFIGUREOAUTH="$DIVOVO_KV_FLAG")", R"({CONFIGUREOAUTH:"true"})"},
        {R"(CONFIGUREOAUTH='$DIVOVO_KV_FLAG')", R"({CONFIGUREOAUTH:"$DIVOVO_KV_FLAG"})"},
        {"A=1\nB=$A", R"({A:"1",B:"1"})"},
        {"A=1\nB=${A}", R"({A:"1",B:"1"})"},
        {"A=1\nB=${A", R"({A:"1",B:"1"})"},
        {"A=1\nB=$A}", R"({A:"1",B:"1"})"},
        {"A=1\nB=${A}}", R"({A:"1",B:"1}"})"},
        {"A=1\nB=x$A-$A", R"({A:"1",B:"x1-1"})"},
        {"a=1\nB=$a", R"({B:"$a",a:"1"})"},
        {"B=${}", R"({B:"${}"})"},
        {"B=$", R"({B:"$"})"},
        {"A=1\nB=\\$A", R"({A:"1",B:"$A"})"},
        {"A=1\nB='\\$A'", R"({A:"1",B:"$A"})"},
        {"A=1\nB=\\${A}", R"({A:"1",B:"${A}"})"},
        {"A=1\nB=\"\\\\$A\"", R"({A:"1",B:"$A"})"},
        {"B=$DIVOVO_KV_LATER\nDIVOVO_KV_LATER=1", R"({B:"",DIVOVO_KV_LATER:"1"})"},
        {"B=$DIVOVO_KV_FLAG", R"({B:"true"})"},
        {"DIVOVO_KV_FLAG=file\nB=$DIVOVO_KV_FLAG", R"({B:"file",DIVOVO_KV_FLAG:"file"})"},
        {"B=x${DIVOVO_KV_UNSET}y", R"({B:"xy"})"},
        {"A=x\nA=$A$A", R"({A:"xx"})"},
    });
}

// An unquoted value with both "=" and a carriage return is split there: the first piece is the
// value, later ones are read as entries, and those that are none are dropped. An \r escape written
// in double quotes does not split, but the same text brought in through $R does. A key's own value
// is stored after its pieces, so A=2 loses to "x=".
TEST_F(Dotenv, CarriageReturnPieces) {
    check({
        {"A=x=\ry=1", R"({A:"x=",y:"1"})"},
        {"A=x\ry=1", R"({A:"x",y:"1"})"},
        {"A=x\ry", "{A:\"x\\x0dy\"}"},
        {"A=\"x=\\ry=1\"", "{A:\"x=\\x0dy=1\"}"},
        {"A=x=\rnot an entry\rB=2\r", R"({A:"x=",B:"2"})"},
        {"A=x=\rA=2", R"({A:"x="})"},  // the pieces are read first
        {"R=\"k=\\rP=1\"\nA=$R", "{A:\"k=\",P:\"1\",R:\"k=\\x0dP=1\"}"},
    });
}

TEST_F(Dotenv, OverLongLineEndsTheFileWithoutFailing) {
    // With "B=" in front the line has exactly 65535 characters and is still read. One more ends
    // reading there: A stays, B and C are lost, and a later bad line is not noticed.
    std::string at_limit(65535 - 2, 'x');
    check({
        {"A=1\nB=" + at_limit + "\nC=3", "{A:\"1\",B:\"" + at_limit + "\",C:\"3\"}"},
        {"A=1\nB=" + at_limit + "x\nC=3", R"({A:"1"})"},
        {"A=1\n" + std::string(100000, '?') + "\nbad line", R"({A:"1"})"},
    });
}

TEST_F(Dotenv, ExpansionBound) {
    // Each line doubling the one before.
    auto name = [](int i) {
        std::string s = std::to_string(i);
        s.insert(s.begin(), 'A');  // not "A" + string: g++ 12 misreports it under -Wrestrict
        return s;
    };
    std::string file = "A0=x\n";
    // A1 has 2 characters, A2 has 4, and A63 would have 2 to the 63rd, from a file of 64 short
    // lines.
    for (int i = 1; i < 64; ++i) file += name(i) + "=$" + name(i - 1) + "$" + name(i - 1) + "\n";
    EXPECT_EQ(read(file), "fail");

    // Pieces that bring themselves back: E's piece D=$A reads A's pieces again.
    EXPECT_EQ(read("A=\"=\\rD=\\$A\"\nE=$A"), "fail");
    // Here each round brings back two references to A instead of one, so the work would also
    // double.
    EXPECT_EQ(read("A=\"=\\rD=\\$A\\rD=\\$A\"\nE=$A"), "fail");

    // 1 MiB for all values together in a small file.
    auto repeated = [](int times) {
        std::string f = "A=" + std::string(1024, 'x') + "\nB=";
        for (int i = 0; i < times; ++i) f += "$A";
        return f;
    };
    // A counts too: 1024 + 1022 * 1024 = 1047552 characters, just below 1048576. With 1024
    // references B alone reaches the limit and A takes the sum over it.
    EXPECT_NE(read(repeated(1022)), "fail");
    EXPECT_EQ(read(repeated(1024)), "fail");
}

}  // namespace
