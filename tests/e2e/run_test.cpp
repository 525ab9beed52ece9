// The run as a whole: choosing the template source, rebuilding the text from
// its lines, the output stream, and the exit statuses.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/e2e/harness.hpp"

namespace {

using e2e::File;


e2e::Run with_template(std::string text) {
    e2e::Run r;
    r.args = {"-t", "a.tmpl"};
    r.files["a.tmpl"] = File{std::move(text)};
    return r;
}

TEST(TemplateSource, OnlyDashMeansStandardInput) {
    struct {
        std::vector<std::string> args;
        std::string want;
    } cases[] = {
        {{"-t", "-"}, "from stdin\n"},
        {{"--template", "-"}, "from stdin\n"},
        {{"--template=-"}, "from stdin\n"},
        {{"-t", "./-"}, "from the file called -\n"},
        {{"-t", "- "}, ""},   // a path with a blank: no such file
        {{"-t", "missing.tmpl"}, ""},
        {{"-t", "adir"}, ""},
        {{"-t", ""}, ""},
        {{}, ""},
        {{"-t", "a.tmpl", "extra", "words"}, "from a.tmpl\n"},
    };
    for (const auto& c : cases) {
        e2e::Run r;
        r.args = c.args;
        r.stdin_data = "from stdin";
        r.files["-"] = File{"from the file called -\n"};
        r.files["a.tmpl"] = File{"from a.tmpl\n"};
        r.files["adir"] = File{"", File::Kind::Directory};
        auto o = e2e::run(r);
        EXPECT_EQ(o.out, c.want) << testing::PrintToString(c.args);
        EXPECT_EQ(o.err, "") << testing::PrintToString(c.args);
        EXPECT_EQ(o.status, 0) << testing::PrintToString(c.args);
    }
}

TEST(TemplateSource, UnreadableFileRendersNothing) {
    if (geteuid() == 0) GTEST_SKIP() << "root reads any file";
    e2e::Run r = with_template("secret\n");
    r.files["a.tmpl"].mode = 0;
    auto o = e2e::run(r);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.status, 0);
}

TEST(Lines, TextIsRebuiltFromLines) {
    struct {
        std::string input, want;
    } cases[] = {
        {"", ""},
        {"plain", "plain\n"},
        {"a\r\nb\r\n", "a\nb\n"},
        {"a\r\r\n", "a\r\n"},
        {"a\rb\n", "a\rb\n"},
        {"\r", "\n"},
        {"\n\n", "\n\n"},
        {"\n", "\n"},
        {std::string("nul\0byte\n", 9), std::string("nul\0byte\n", 9)},
        {"bad \xff\xfe utf-8\n", "bad \xff\xfe utf-8\n"},
    };
    for (const auto& c : cases) {
        auto o = e2e::run({"-t", "-"}, c.input);
        EXPECT_EQ(o.out, c.want) << testing::PrintToString(c.input);
        EXPECT_EQ(o.status, 0);
        auto f = e2e::run(with_template(c.input));
        EXPECT_EQ(f.out, c.want) << "from a file: " << testing::PrintToString(c.input);
    }
}

TEST(Lines, LongLineEndsTheTextSilently) {
    const std::string k65535(65535, 'a'), k65536(65536, 'a');
    struct {
        std::string input, want;
    } cases[] = {
        {"x\n" + k65535 + "\ny\n", "x\n" + k65535 + "\ny\n"},
        {"x\n" + k65536 + "\ny\n", "x\n"},
        {"x\n" + k65535 + "\r\ny\n", "x\n"},            // the CR counts
        {"x\n" + k65535.substr(1) + "\r\ny\n", "x\n" + k65535.substr(1) + "\ny\n"},
        {"x\n" + k65535, "x\n" + k65535 + "\n"},         // unterminated, fits
        {"x\n" + k65536, "x\n"},                         // unterminated, too long
    };
    for (const auto& c : cases) {
        auto o = e2e::run({"-t", "-"}, c.input);
        EXPECT_EQ(o.out.size(), c.want.size()) << "input size " << c.input.size();
        EXPECT_TRUE(o.out == c.want) << "input size " << c.input.size();
        EXPECT_EQ(o.err, "");
        EXPECT_EQ(o.status, 0);
    }
}

TEST(Output, ClosedPipeEndsTheProcessBySigpipe) {
    // Many lines of text, read until the first bytes arrive; the reader then
    // goes away. Also when the signal was ignored or blocked at start.
    std::string big;
    for (int i = 0; i < 200000; ++i) big += "line of rendered text\n";
    for (int start : {0, 1, 2}) {
        e2e::Run r = with_template(big);
        r.ignore_sigpipe = start == 1;
        r.block_sigpipe = start == 2;
        r.stdout_limit = 1;
        // Several writes are needed, so make the text many pieces only if the
        // engine splits; a single large write into a closed pipe also fails.
        auto o = e2e::run(r);
        EXPECT_EQ(o.signal, SIGPIPE) << "start " << start << " (default, ignored, blocked) status " << o.status;
        EXPECT_EQ(o.err, "");
    }
}

TEST(Output, WriteFailureOtherThanPipeIsSilent) {
    // /dev/full refuses every write with ENOSPC.
    e2e::Run r = with_template("text\n");
    r.program = "/bin/sh";
    r.args = {"-c", "exec \"$0\" -t a.tmpl >/dev/full", e2e::binary()};
    auto o = e2e::run(r);
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.err, "");
}

TEST(Output, NameShownIsAlwaysTheToolsName) {
    // A copy under another name still renders; its texts name divovo-cli.
    e2e::Run r = with_template("hi\n");
    r.argv0 = "/somewhere/else/renamed-tool";
    auto o = e2e::run(r);
    EXPECT_EQ(o.out, "hi\n");
    EXPECT_EQ(o.status, 0);
}

TEST(Output, DecodingMessageAndAbortTogether) {
    e2e::Run r = with_template("{{if}}\n");
    r.files["config.yaml"] = File{"configureoauth: maybe\n"};
    auto o = e2e::run(r);
    EXPECT_EQ(o.out,
              "unable to decode into struct, 1 error(s) decoding:\n\n"
              "* cannot parse 'ConfigureOAuth' as bool: text::parse_bool: parsing \"maybe\": invalid syntax\n");
    EXPECT_EQ(o.err.rfind("panic: template: tmpl:1: missing value for if\n\n", 0), 0u) << o.err;
    EXPECT_EQ(o.status, 2);
}

TEST(Output, OneWriteRequestPerPiece) {
    if (std::system("command -v strace >/dev/null 2>&1") != 0) GTEST_SKIP() << "strace is not installed";
    struct {
        std::string text;
        int want_writes;  // text pieces and printed values, an empty one included
        std::string want_out;
    } cases[] = {
        {"first line\nsecond line\n", 1, "first line\nsecond line\n"},
        {"a{{1}}b{{\"xyz\"}}\n", 5, "a1bxyz\n"},
        {"{{\"\"}}{{print}}", 3, "\n"},
        {"{{$x := 1}}{{/* c */}}x", 1, "x\n"},
    };
    for (const auto& c : cases) {
        e2e::Run r = with_template(c.text);
        r.program = "/bin/sh";
        // LeakSanitizer cannot run under ptrace; the sanitizer build turns it off here.
        r.args = {"-c", "ASAN_OPTIONS=detect_leaks=0 strace -f -qq -e trace=write -o trace.txt \"$0\" -t a.tmpl",
                  e2e::binary()};
        auto o = e2e::run(r);
        ASSERT_EQ(o.status, 0) << o.err;
        EXPECT_EQ(o.out, c.want_out) << c.text;
        std::string trace = e2e::read(o.dir + "/trace.txt");
        std::istringstream lines(trace);
        std::string line;
        int writes = 0;
        while (std::getline(lines, line))
            if (line.find("write(1,") != std::string::npos) ++writes;
        EXPECT_EQ(writes, c.want_writes) << c.text << "\n" << trace;
    }
}

}  // namespace
