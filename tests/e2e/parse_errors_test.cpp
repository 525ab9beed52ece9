// A template that does not parse aborts the run: nothing on standard output,
// the error text after "panic: " on standard error, then a blank line, and
// status 2.
#include <gtest/gtest.h>

#include <string>

#include "tests/e2e/harness.hpp"

namespace {

struct Case {
    std::string text;  // the template source as the user gives it
    std::string want;  // the error text
};

void expect_abort(const e2e::Outcome& o, const std::string& want, const std::string& label) {
    EXPECT_EQ(o.status, 2) << label;
    EXPECT_EQ(o.out, "") << label;
    const std::string head = "panic: " + want + "\n\n";
    EXPECT_EQ(o.err.substr(0, head.size()), head) << label;
}

TEST(ParseErrors, AbortReportFromStandardInput) {
    Case cases[] = {
        {"{{if}}\n", "template: tmpl:1: missing value for if"},
        {"{{.X\n", "template: tmpl:1: unclosed action"},
        {"{{12a}}", "template: tmpl:1: unexpected bad number syntax: \"12a\" in command"},
        {"{{foo}}", "template: tmpl:1: function \"foo\" not defined"},
        {"{{€}}", "template: tmpl:1: unexpected unrecognized character in action: U+20AC '€' in command"},
        {"a\nb\n{{end}}\nc\n", "template: tmpl:3: unexpected {{end}}"},
        // The last line gets its line feed, so the end of the text is on line 3.
        {"{{if .ConfigureOAuth}}a\nb", "template: tmpl:3: unexpected EOF"},
        // Carriage returns before line feeds are gone; the lines stay the same.
        {"x\r\n\r\n{{else}}\r\n", "template: tmpl:3: unexpected {{else}}"},
        {"y{{define \"tmpl\"}}x{{end}}", "template: tmpl:2: template: multiple definition of template \"tmpl\""},
        {"{{block \"a\" .}}x\n{{else}}y{{end}}\n", "template: tmpl:1: unexpected {{else}} in block clause"},
        {"{{`a\nb` | 1}}\n", "template: tmpl:2: non executable command in pipeline stage 2"},
    };
    for (const auto& c : cases) {
        e2e::Run r;
        r.args = {"-t", "-"};
        r.stdin_data = c.text;
        expect_abort(e2e::run(r), c.want, c.text);
    }
}

TEST(ParseErrors, AbortReportFromATemplateFile) {
    e2e::Run r;
    r.args = {"--template", "page.tmpl"};
    r.files["page.tmpl"] = {"Hello\n{{range $i, 1}}{{end}}\n"};
    auto o = e2e::run(r);
    expect_abort(o, "template: tmpl:2: range can only initialize variables", "file");
    // The trace names this program's own functions on the path to the abort.
    EXPECT_EQ(o.err,
              "panic: template: tmpl:2: range can only initialize variables\n"
              "\n"
              "called from:\n"
              "  cmd::Render (cmd/root.cpp)\n"
              "  cmd::runTemplate (cmd/root.cpp)\n"
              "  cli::execute (cli/command.cpp)\n"
              "  cmd::Execute (cmd/root.cpp)\n"
              "  main (main.cpp)\n");
}

// A line too long for the reader ends the text before it; what is left may
// no longer parse, and then the abort follows.
TEST(ParseErrors, TruncatedTextThatLeavesAnIfOpen) {
    e2e::Run r;
    r.args = {"-t", "-"};
    r.stdin_data = "{{if true}}\nkept\n" + std::string(65536, 'x') + "\n{{end}}\n";
    expect_abort(e2e::run(r), "template: tmpl:3: unexpected EOF", "truncated");
}

TEST(ParseErrors, ExtremeNestingFailsCleanly) {
    std::string deep;
    for (int i = 0; i < 3000; ++i) deep += "{{if 1}}{{else if 1}}";
    e2e::Run r;
    r.args = {"-t", "-"};
    r.stdin_data = deep + "\n";
    expect_abort(e2e::run(r), "template: tmpl:1: nesting too deep: more than 1000 levels", "deep");
}

TEST(ParseErrors, ATemplateThatParsesRenders) {
    e2e::Run r;
    r.args = {"-t", "-"};
    r.stdin_data = "a{{/* c */}}b {{- \"{{\" -}} {{if .ConfigureOAuth}}on{{else}}off{{end}}\n";
    auto o = e2e::run(r);
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.err, "");
    EXPECT_EQ(o.out, "ab{{off\n");
}

}  // namespace
