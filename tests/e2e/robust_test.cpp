// Standard streams as other programs leave them: non-blocking pipes with a
// slow or pausing peer, closed descriptors, endless sources and too little
// memory. Every byte still arrives, and no run ends in an abort.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <sstream>
#include <string>

#include "tests/cli_texts.hpp"
#include "tests/e2e/harness.hpp"

namespace {

using e2e::File;

// Puts the binary under harsh stream and memory conditions and checks its output, error text and
// way of ending. Each test fills a Run, directly or through shell, and hands it to e2e::run, which
// sets up the child and drains its pipes. Tests that limit address space are skipped when
// sanitized says so, and they look for the message below. Files the child leaves behind are read
// back through the outcome's dir.
const std::string kOutOfMemory = "divovo-cli: out of memory\n";

bool sanitized() {
    const char* s = std::getenv("DIVOVO_SANITIZED");
    return s && std::string(s) == "1";
}

std::string repeat(std::string_view s, std::size_t n) {
    std::string out;
    out.reserve(s.size() * n);
    for (std::size_t i = 0; i < n; ++i) out.append(s);
    return out;
}

// The binary run by a shell command line; "$0" is the binary.
e2e::Run shell(std::string command_line) {
    e2e::Run r;
    r.program = "/bin/sh";
    // sh -c takes the first argument after the command line as $0, so the binary's path needs no
    // quoting of its own inside the string.
    r.args = {"-c", std::move(command_line), e2e::binary()};
    return r;
}

TEST(NonBlockingOutput, SlowReaderGetsEveryByte) {
    // Many small pieces, and one piece far larger than a pipe holds.
    const std::string header = "twenty-eight bytes of header\n";
    // Each repeated line shrinks from 12 to 8 bytes when rendered, so the output is 29 + 100000 *
    // 8 = 800029 bytes.
    const std::string many = header + repeat("abcdef{{1}}\n", 100000);
    const std::string many_out = header + repeat("abcdef1\n", 100000);
    const std::string line = repeat("x", 999) + "\n";
    const std::string one = repeat(line, 10000);
    struct {
        const char* name;
        std::string text, want;
        std::size_t read_size;
    } cases[] = {
        {"800,029 bytes in pieces", many, many_out, 4096},
        {"one 10 MB piece", one, one, 65536},
    };
    for (const auto& c : cases) {
        e2e::Run r;
        r.args = {"-t", "a.tmpl"};
        r.files["a.tmpl"] = File{c.text};
        r.nonblocking_stdout = true;
        r.output_read_size = c.read_size;
        // A pause of 1 ms after each read of at most 4096 bytes makes the first case take 196
        // reads or more, so the writer can keep meeting a full pipe.
        r.output_pause_us = 1000;
        auto o = e2e::run(r);
        EXPECT_EQ(o.signal, 0) << c.name;
        EXPECT_EQ(o.status, 0) << c.name;
        EXPECT_EQ(o.out.size(), c.want.size()) << c.name;
        EXPECT_TRUE(o.out == c.want) << c.name;
        EXPECT_EQ(o.err, "") << c.name;
    }
}

TEST(NonBlockingOutput, SlowReaderOfStandardErrorGetsTheWholeLine) {
    // A completion error line longer than a pipe holds, in one piece.
    const std::string word(100000, 'w');
    e2e::Run r;
    r.args = {"__complete", word, ""};
    r.nonblocking_stderr = true;
    r.output_read_size = 4096;
    r.output_pause_us = 2000;
    auto o = e2e::run(r);
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out, ":0\n");
    EXPECT_TRUE(o.err == "[Debug] [Error] Unable to find a command for arguments: [" + word + "]\n" +
                             "Completion ended with directive: ShellCompDirectiveDefault\n")
        << o.err.size();
}

TEST(NonBlockingOutput, ClosedPipeStillEndsTheProcessBySigpipe) {
    e2e::Run r;
    r.args = {"-t", "a.tmpl"};
    // Renders to 24 bytes a line, 4.8 MB in all, far more than a pipe holds, so the process is
    // still writing when the reader goes away.
    r.files["a.tmpl"] = File{repeat("line of rendered text {{1}}\n", 200000)};
    r.nonblocking_stdout = true;
    // The harness closes its end after the first read that brings data. It also restores the
    // default SIGPIPE action in the child, so the next write there ends the process instead of
    // failing with EPIPE.
    r.stdout_limit = 1;
    auto o = e2e::run(r);
    EXPECT_EQ(o.signal, SIGPIPE) << "status " << o.status;
    EXPECT_EQ(o.err, "");
}

TEST(NonBlockingInput, PausingWriterRendersTheWholeTemplate) {
    e2e::Run r;
    r.args = {"-t", "-"};
    r.nonblocking_stdin = true;
    // Pauses after a whole line, inside a line and inside an action.
    r.stdin_pieces = {"line1\n", "line2 {{if", " true}}yes{{end}}\r\nli", "ne3"};
    // During each pause the child can find its non-blocking input empty but not ended, and must
    // wait rather than take that for the end.
    r.stdin_pause_ms = 100;
    auto o = e2e::run(r);
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out, "line1\nline2 yes\nline3\n");
    EXPECT_EQ(o.err, "");
    // The line limit still holds over a pause.
    r.stdin_pieces = {"kept\n" + std::string(40000, 'a'), std::string(30000, 'a') + "\nlost\n"};
    // The pieces join into one line of 70,000 letters. It ends the text there, so the line before
    // it is rendered and the one after it is not. The other settings carry over from the first
    // run.
    o = e2e::run(r);
    EXPECT_EQ(o.status, 0);
    EXPECT_TRUE(o.out == "kept\n") << o.out.size() << " bytes";
}

TEST(OutOfMemory, EndlessTemplateSourceIsReported) {
    if (sanitized()) GTEST_SKIP() << "the sanitizers need more address space than the limit leaves";
    struct {
        const char* name;
        e2e::Run run;
    } cases[] = {
        {"/dev/urandom", [] {
             e2e::Run r;
             r.args = {"-t", "/dev/urandom"};
             return r;
         }()},
        {"an endless pipe", shell("yes 'a{{1}}' | exec \"$0\" -t -")},
    };
    for (auto& c : cases) {
        // 128 MiB. In the pipe case the limit is set on the shell, and both yes and the binary
        // inherit it.
        c.run.address_space_limit = 128L << 20;
        auto o = e2e::run(c.run);
        EXPECT_EQ(o.signal, 0) << c.name;
        EXPECT_EQ(o.status, 1) << c.name;
        EXPECT_EQ(o.out, "") << c.name;
        EXPECT_EQ(o.err, kOutOfMemory) << c.name;
    }
}

// From too little address space to start, upwards until the run ends as it
// does without a limit: once started, every run either ends that way or
// reports exhausted memory after what it wrote before. Limits below what
// start-up needs end in the loader or the C library, before the tool's code.
TEST(OutOfMemory, TightLimitsNeverAbort) {
    if (sanitized()) GTEST_SKIP() << "the sanitizers need more address space than the limit leaves";
    const std::vector<std::string> many(500, std::string(400, 'w'));
    // Takes both lists by value and puts the 500 long arguments, 200,000 bytes in all, between
    // them, so that handling the arguments itself costs memory.
    auto with = [&](std::vector<std::string> before, std::vector<std::string> after) {
        before.insert(before.end(), many.begin(), many.end());
        before.insert(before.end(), after.begin(), after.end());
        return before;
    };
    struct {
        const char* name;
        std::vector<std::string> args;
        std::string stdin_data;
    } cases[] = {
        {"completion request", with({"__complete"}, {""}), ""},
        {"option error", with({}, {"--bogus"}), ""},
        {"help", with({"-h"}, {}), ""},
        {"template read", {"-t", "-"}, repeat("a line of template text without actions\n", 10000)},
    };
    for (const auto& c : cases) {
        e2e::Run r;
        r.args = c.args;
        r.stdin_data = c.stdin_data;
        const e2e::Outcome unlimited = e2e::run(r);
        ASSERT_EQ(unlimited.signal, 0) << c.name;
        bool started = false;
        int reported = 0;
        // From 3 MiB in steps of 32 KiB to just below 64 MiB, 1952 limits at most.
        for (long limit = 3L << 20; limit < 64L << 20; limit += 32L << 10) {
            r.address_space_limit = limit;
            auto o = e2e::run(r);
            const bool not_started = (o.signal == SIGSEGV || o.status == 127) && o.out.empty() &&
                                     (o.err.empty() || o.err.starts_with("Fatal glibc error"));
            // started never goes back to false: after the first run that got going, a crash at a
            // higher limit is no longer excused and falls through to the checks below.
            if (!started && not_started) continue;
            started = true;
            if (o.status == 1 && o.err.ends_with(kOutOfMemory)) {
                ++reported;
                EXPECT_TRUE(unlimited.out.starts_with(o.out)) << c.name << " at " << limit;
                continue;
            }
            // The first started run without the memory message must match the unlimited one in
            // signal, status and both outputs; the break then ends the sweep for this case.
            EXPECT_EQ(o.signal, unlimited.signal) << c.name << " at " << limit << ": " << o.err.substr(0, 200);
            EXPECT_EQ(o.status, unlimited.status) << c.name << " at " << limit;
            EXPECT_TRUE(o.out == unlimited.out) << c.name << " at " << limit;
            EXPECT_TRUE(o.err == unlimited.err) << c.name << " at " << limit << ": " << o.err.substr(0, 200);
            break;
        }
        // Fails if the sweep went from not starting straight to full success, for then no run
        // reported exhausted memory.
        EXPECT_GT(reported, 0) << c.name;
    }
}

// open returns the lowest free descriptor, so with descriptor 2 closed the debug file could become
// descriptor 2 and collect the error text as well. The completion cases would show this in the
// debug file, which must hold line alone, without status_line.
TEST(ClosedStreams, NoOpenedFileTakesTheirPlace) {
    const std::string line = "[Debug] [Error] Unable to find a command for arguments: [foo]\n";
    const std::string status_line = "Completion ended with directive: ShellCompDirectiveDefault\n";
    struct {
        const char* name;
        bool in, out, err;
        std::vector<std::string> args;
        std::string want_out, want_err, want_debug;
        int want_status;
    } cases[] = {
        {"debug file, standard error closed", false, false, true, {"__complete", "foo", ""}, ":0\n", "", line, 0},
        {"debug file, standard output closed", false, true, false, {"__complete", "foo", ""}, "",
         line + status_line, line, 0},
        {"debug file, all closed", true, true, true, {"__complete", "foo", ""}, "", "", line, 0},
        // A closed standard output still refuses the help text.
        {"help", false, true, false, {"-h"}, "", "write /dev/stdout: Bad file descriptor\n", "", 0},
        {"option error", false, true, false, {"--bogus"}, "",
         "Error: unknown flag: --bogus\n" + cli_texts::kRootUsage + "\n", "", 1},
        {"standard input", true, false, false, {"-t", "-"}, "", "", "", 0},
        {"files, standard input closed", true, false, false, {"-t", "a.tmpl", "--config", "c.yaml"},
         "true 1\none\n", "", "", 0},
        {"template file, standard error closed", false, false, true, {"-t", "a.tmpl"}, "false 1\none\n", "", "", 0},
    };
    for (const auto& c : cases) {
        e2e::Run r;
        r.args = c.args;
        r.stdin_closed = c.in;
        r.stdout_closed = c.out;
        r.stderr_closed = c.err;
        r.env = {{"BASH_COMP_DEBUG_FILE", "debug.txt"}};
        r.files["a.tmpl"] = File{"{{.ConfigureOAuth}} {{1}}\none\n"};
        r.files["c.yaml"] = File{"configureoauth: true\n"};
        auto o = e2e::run(r);
        EXPECT_EQ(o.signal, 0) << c.name;
        EXPECT_EQ(o.status, c.want_status) << c.name;
        EXPECT_EQ(o.out, c.want_out) << c.name;
        EXPECT_EQ(o.err, c.want_err) << c.name;
        // read gives an empty string for a missing file, so cases that make no debug file expect
        // "".
        EXPECT_EQ(e2e::read(o.dir + "/debug.txt"), c.want_debug) << c.name;
    }
}

TEST(BlockingOutput, NoWaitBeforeAWrite) {
    if (std::system("command -v strace >/dev/null 2>&1") != 0) GTEST_SKIP() << "strace is not installed";
    // LeakSanitizer cannot run under ptrace; the sanitizer build turns it off here.
    e2e::Run r = shell("ASAN_OPTIONS=detect_leaks=0 strace -qq -e trace=write,poll,ppoll -o trace.txt "
                       "\"$0\" -t a.tmpl");
    r.files["a.tmpl"] = File{"a{{1}}b{{2}}c\n"};
    auto o = e2e::run(r);
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out, "a1b2c\n");
    std::istringstream trace(e2e::read(o.dir + "/trace.txt"));
    int writes = 0, waits = 0;
    for (std::string line; std::getline(trace, line);) {
        if (line.starts_with("write(1,")) ++writes;
        // Only waits after the first write count. The pattern matches ppoll( as well.
        if (writes > 0 && line.find("poll(") != std::string::npos) ++waits;
    }
    // One write for each piece of text or value: a, 1, b, 2, and c with its line feed.
    EXPECT_EQ(writes, 5);
    EXPECT_EQ(waits, 0);
}

}  // namespace
