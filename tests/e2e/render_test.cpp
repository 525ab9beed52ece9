// Rendering through the real binary: what reaches standard output before an
// action fails, the deepest recursion, and silent failures.
#include <gtest/gtest.h>

#include <string>

#include "tests/e2e/harness.hpp"

namespace {

using e2e::File;

// These failures come while the template executes, so what was already written stays and the
// status is 0, unlike the 2 of a parse error. In the second row "a", "false" and "b" are out
// before len rejects the integer; "c" is never reached.
TEST(Render, OutputStopsAtTheFailingAction) {
    struct {
        std::string text, want;
    } cases[] = {
        {"line one\n{{.Nope}} after\nline three\n", "line one\n"},
        {"a{{.ConfigureOAuth}}b{{len 1}}c\n", "afalseb"},
        {"a{{.configureoauth}}b\n", "a"},
        {"{{range .}}x{{end}}\n", ""},
        {"before\n{{template \"missing\"}}\nafter\n", "before\n"},
        {"{{define \"t\"}}<{{.}}{{.X}}>{{end}}{{template \"t\" 1}}\n", "<1"},
        {"{{$x := 1}}{{$x}}{{if false}}{{$y := 2}}{{else}}{{$y}}{{end}}\n", "1"},
        {"{{18446744073709551615}}\n", ""},
        {"{{and false (index nil)}}\n", ""},
        {"{{with .}}{{.ConfigureOAuth}}{{printf 1}}{{end}}\n", "false"},
    };
    for (const auto& c : cases) {
        e2e::Run r;
        r.args = {"-t", "page.tmpl"};
        r.files["page.tmpl"] = File{c.text};
        auto o = e2e::run(r);
        EXPECT_EQ(o.out, c.want) << c.text;
        EXPECT_EQ(o.err, "") << c.text;
        EXPECT_EQ(o.status, 0) << c.text;

        // The same text through standard input must give the same result as from the file.
        auto in = e2e::run({"-t", "-"}, c.text);
        EXPECT_EQ(in.out, c.want) << "stdin: " << c.text;
        EXPECT_EQ(in.err, "") << "stdin: " << c.text;
        EXPECT_EQ(in.status, 0) << "stdin: " << c.text;
    }
}

TEST(Render, ConstructsRenderTheirText) {
    // In the with row $v is false, so the else branch runs: $v is still in scope there and dot is
    // still the outer data, printed as {false}. print puts a blank between two operands only when
    // neither is a string, hence "1 2a".
    struct {
        std::string text, want;
    } cases[] = {
        {"{{if .ConfigureOAuth}}oauth{{else}}plain{{end}}\n", "plain\n"},
        {"{{with $v := .ConfigureOAuth}}{{.}}{{else}}{{$v}} {{.}}{{end}}\n", "false {false}\n"},
        {"{{block \"b\" .}}[{{.}}]{{end}} {{template \"b\" 2}}\n", "[{false}] [2]\n"},
        {"{{\"{{\"}} {{print 1 2 \"a\"}} {{html \"<&>\"}} {{js \"'\"}} {{urlquery \"a b\"}}\n",
         "{{ 1 2a &lt;&amp;&gt; \\' a+b\n"},
        {"{{$x := 1}}{{if true}}{{$x = 2}}{{end}}{{$x}}\n", "2\n"},
    };
    for (const auto& c : cases) {
        auto o = e2e::run({"-t", "-"}, c.text);
        EXPECT_EQ(o.out, c.want) << c.text;
        EXPECT_EQ(o.err, "") << c.text;
        EXPECT_EQ(o.status, 0) << c.text;
    }
}

TEST(Render, SelfInvocationRunsToTheNestingLimit) {
    // The text is written at the depths 0 to 100,000; the line feed after
    // the invocation never is.
    auto o = e2e::run({"-t", "-"}, "x{{template \"tmpl\"}}\n");
    EXPECT_EQ(o.out.size(), 100001u);
    EXPECT_EQ(o.out.find_first_not_of('x'), std::string::npos);
    EXPECT_EQ(o.err, "");
    EXPECT_EQ(o.status, 0);

    e2e::Run r;
    r.args = {"-t", "deep.tmpl"};
    r.files["deep.tmpl"] = File{"{{define \"r\"}}{{with .}}ab{{template \"r\" .}}{{end}}{{end}}{{template \"r\" .}}"};
    auto f = e2e::run(r);
    // The outermost text writes nothing itself, so only depths 1 to 100,000 count, with two bytes
    // each.
    EXPECT_EQ(f.out.size(), 200000u);
    EXPECT_EQ(f.out.substr(0, 6), "ababab");
    EXPECT_EQ(f.status, 0);
}

TEST(Render, WriteFailureIsSilent) {
    // A full device refuses every write: nothing on standard error, status 0.
    e2e::Run r;
    r.program = "/bin/sh";
    // The argument after the script becomes $0, which passes the binary's path without quoting it
    // into the script. $? is the status of the pipeline's last command, the binary.
    r.args = {"-c", "printf 'a{{.}}b{{template \"tmpl\"}}' | \"$0\" -t - >/dev/full; echo \"status $?\"",
              e2e::binary()};
    auto o = e2e::run(r);
    EXPECT_EQ(o.out, "status 0\n");
    EXPECT_EQ(o.err, "");
    // This is the shell's own status, set by echo; the tool's status is the one in the output.
    EXPECT_EQ(o.status, 0);
}

}  // namespace
