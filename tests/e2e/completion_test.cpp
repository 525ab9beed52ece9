// The completion request as a shell's script makes it: candidates and the
// directive on standard output, the status line on standard error, and the
// error line, also in the debug file.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <csignal>
#include <string>
#include <vector>

#include "tests/cli_texts.hpp"
#include "tests/e2e/harness.hpp"

namespace {

using e2e::File;
using Words = std::vector<std::string>;

// Feeds request words to the real binary and compares its two output streams and its exit status
// with exact texts, joined from the constants below. The table tests build a fresh run for each
// row, while others keep one run object and change its arguments or files between runs, so what an
// earlier step set there still applies to the later ones. The last test starts the binary through
// a shell instead, to hand it a pipe that has lost its reader.
const std::string kDefault = "Completion ended with directive: ShellCompDirectiveDefault\n";
const std::string kNoFileComp = "Completion ended with directive: ShellCompDirectiveNoFileComp\n";
// A tab parts the candidate from its description. The rows for __completeNoDesc spell out bare
// names, because there the tab and what follows it must be gone.
const std::string kConfig = "--config\tconfig file (default is ./config.yaml)\n";
const std::string kTemplate = "--template\ttemplate file, or - for stdin\n";
const std::string kT = "-t\ttemplate file, or - for stdin\n";

// The same text is expected on standard error and in the debug file. It ends its own line, so
// kDefault can follow directly.
std::string error_line(const std::string& reason) { return "[Debug] [Error] " + reason + "\n"; }

// The last word of a row is the one being completed and the words before it are its context. In
// "-t x -" the option -t has taken x, so both spellings of the template option drop out and
// --config alone is offered. In "-t a" the last word is itself a value, so no candidate is printed
// and the directive is :0, which goes with kDefault as :4 goes with kNoFileComp.
TEST(Completion, Answers) {
    struct {
        Words args;
        std::string out, err;
    } cases[] = {
        {{"__complete", ""}, ":0\n", kDefault},
        {{"__complete", "-"}, kConfig + kTemplate + kT + ":4\n", kNoFileComp},
        {{"__completeNoDesc", "-"}, "--config\n--template\n-t\n:4\n", kNoFileComp},
        {{"__complete", "--"}, kConfig + kTemplate + ":4\n", kNoFileComp},
        {{"__complete", "-t"}, kT + ":4\n", kNoFileComp},
        {{"__complete", "--c"}, kConfig + ":4\n", kNoFileComp},
        {{"__complete", "-x"}, ":4\n", kNoFileComp},
        {{"__complete", "--config", "x", "-"}, kTemplate + kT + ":4\n", kNoFileComp},
        {{"__complete", "--config=x", "-"}, kTemplate + kT + ":4\n", kNoFileComp},
        {{"__complete", "-t", "x", "-"}, kConfig + ":4\n", kNoFileComp},
        {{"--config", "c.yaml", "__complete", "-"}, kTemplate + kT + ":4\n", kNoFileComp},
        {{"__complete", "--config="}, ":0\n", kDefault},
        {{"__complete", "--template=abc"}, ":0\n", kDefault},
        {{"__complete", "-t", "a"}, ":0\n", kDefault},
        {{"__complete", "--config", "a"}, ":0\n", kDefault},
        {{"__complete", "__complete", "-"},
         kConfig + kTemplate + kT + "--help\thelp for __complete\n-h\thelp for __complete\n:4\n",
         kNoFileComp},
        {{"__complete", "__completeNoDesc", "-"}, "--config\n--template\n-t\n--help\n-h\n:4\n",
         kNoFileComp},
        {{"__complete", "__complete", "x"}, ":0\n", kDefault},
        {{"__complete", "-t", "-"}, ":0\n",
         error_line("Error while parsing flags from args [-t]: flag needs an argument: 't' in -t") +
             kDefault},
        {{"__complete", "foo", ""}, ":0\n",
         error_line("Unable to find a command for arguments: [foo]") + kDefault},
        {{"__complete", "-h", "x"}, ":0\n",
         error_line("Subcommand 'divovo-cli' does not support flag 'h'") + kDefault},
        {{"__complete", "--help", "x"}, ":0\n",
         error_line("Subcommand 'divovo-cli' does not support flag 'help'") + kDefault},
        {{"__complete", "--help", "-"}, ":0\n",
         error_line("Error while parsing flags from args [--help]: help requested") + kDefault},
        {{"-ht", "__complete", "-"}, ":0\n",
         error_line("Error while parsing flags from args [-ht]: help requested") + kDefault},
        {{"__complete", "--bogus", "x", "-"}, ":0\n",
         error_line("Error while parsing flags from args [--bogus x]: unknown flag: --bogus") +
             kDefault},
        {{"__complete", "-t", "a-b", ""}, ":0\n",
         error_line("Subcommand 'divovo-cli' does not support flag 'a-b'") + kDefault},
        {{"__complete", "50%d", ""}, ":0\n",
         error_line("Unable to find a command for arguments: [50%d]") + kDefault},
        // Words the scan passes over alone leave the request word a command word.
        {{"--config=c.yaml", "__complete", "-"}, kTemplate + kT + ":4\n", kNoFileComp},
        {{"-", "__complete", "--"}, kConfig + kTemplate + ":4\n", kNoFileComp},
        {{"", "__complete", "--"}, kConfig + kTemplate + ":4\n", kNoFileComp},
        // After "--" nothing is an option, so nothing counts as given.
        {{"__complete", "--", "--config", "x", "--"}, kConfig + kTemplate + ":4\n", kNoFileComp},
        // A typed word with "=" names no option whose value follows; -h stays undeclared.
        {{"__complete", "--help=false", "x"}, ":0\n",
         error_line("Error while parsing flags from args [--help=false]: help requested") +
             kDefault},
    };
    for (const auto& c : cases) {
        e2e::Run r;
        r.args = c.args;
        // Two rows name this file with --config ahead of the request word. Their expected output
        // holds no decoding message, so a request must not report on the file it is given.
        r.files["c.yaml"] = File{"configureoauth: maybe\n"};  // would not decode
        auto o = e2e::run(r);
        EXPECT_EQ(o.out, c.out) << testing::PrintToString(c.args);
        EXPECT_EQ(o.err, c.err) << testing::PrintToString(c.args);
        EXPECT_EQ(o.status, 0) << testing::PrintToString(c.args);
    }
}

// Both request words fail alike. Standard output gets the bare message, while standard error gets
// it behind "Error: " and followed by the usage text.
TEST(Completion, NoWordAfterTheRequestWord) {
    const std::string report =
        "Error: requires at least 1 arg(s), only received 0\n" + cli_texts::kRequestUsage + "\n";
    for (const Words& args : {Words{"__complete"}, Words{"__completeNoDesc"}}) {
        e2e::Run r;
        r.args = args;
        r.env["BASH_COMP_DEBUG_FILE"] = "debug.log";
        auto o = e2e::run(r);
        EXPECT_EQ(o.out, "requires at least 1 arg(s), only received 0\n");
        EXPECT_EQ(o.err, report);
        EXPECT_EQ(o.status, 1);
        // The variable holds a relative name, so the file would appear in the run's directory. A
        // stat that fails there shows that it was not made.
        struct stat st;
        EXPECT_NE(::stat((o.dir + "/debug.log").c_str(), &st), 0) << "no debug file for this error";
    }
}

// The start-up hook runs first, always with the search in the working
// directory, and before the request checks its words.
TEST(Completion, StartUpHookComesFirst) {
    e2e::Run r;
    r.files["config.json"] = File{"{\"ConfigureOAuth\": \"maybe\"}"};
    // The message is taken from an ordinary run rather than spelled out, so this test depends on
    // its place in the output and not on its wording.
    const std::string decoding_message = e2e::run(r).out;
    // With an empty message the comparisons below would still hold and would prove nothing about
    // the hook, so the test stops here.
    ASSERT_NE(decoding_message, "") << "the file must fail to decode in an ordinary run";

    r.args = {"__complete"};
    auto o = e2e::run(r);
    EXPECT_EQ(o.out, decoding_message + "requires at least 1 arg(s), only received 0\n");
    EXPECT_EQ(o.status, 1);

    // good.json would decode without a message. Expecting the message all the same shows that the
    // hook read config.json from the working directory and not the file named by --config.
    r.args = {"--config", "good.json", "__complete", "--t"};
    r.files["good.json"] = File{"{\"ConfigureOAuth\": true}"};
    o = e2e::run(r);
    EXPECT_EQ(o.out, decoding_message + kTemplate + ":4\n");
    EXPECT_EQ(o.status, 0);
}

// A request word counts as one only in the place of the command. Behind "--", as the value of -t
// or after another word it is plain text, and its spelling must match exactly, case included. A
// directive line such as :4 on standard output would betray a row wrongly taken as a request.
TEST(Completion, NotARequest) {
    struct {
        Words args;
        std::string out;
    } cases[] = {
        {{"--", "__complete", "x"}, ""},
        {{"-t", "__complete", "x"}, ""},
        {{"x", "__complete", "-"}, ""},
        {{"__Complete", "-"}, ""},
        {{"__completeNoDescs", "-"}, ""},
        {{"-t", "a.tmpl", "__comp", "-"}, "from a.tmpl\n"},
    };
    for (const auto& c : cases) {
        e2e::Run r;
        r.args = c.args;
        // Present for each row but named by the last one alone, where its text on standard output
        // shows that an ordinary run took place.
        r.files["a.tmpl"] = File{"from a.tmpl\n"};
        auto o = e2e::run(r);
        EXPECT_EQ(o.out, c.out) << testing::PrintToString(c.args);
        EXPECT_EQ(o.err, "") << testing::PrintToString(c.args);
        EXPECT_EQ(o.status, 0) << testing::PrintToString(c.args);
    }
}

TEST(Completion, ErrorLineIsAppendedToTheDebugFile) {
    e2e::Run r;
    // The percent sign checks that the typed word reaches both outputs as data and is not read as
    // a format.
    r.args = {"__complete", "50%s", ""};
    r.env["BASH_COMP_DEBUG_FILE"] = "debug.log";
    const std::string line = error_line("Unable to find a command for arguments: [50%s]");

    auto o = e2e::run(r);
    EXPECT_EQ(o.err, line + kDefault);
    EXPECT_EQ(e2e::read(o.dir + "/debug.log"), line);
    struct stat st;
    ASSERT_EQ(::stat((o.dir + "/debug.log").c_str(), &st), 0);
    // The mask can be read only by setting it, so it is set to 0 and put back at once. A mask of
    // 022 leaves 0644 as the expected mode, and 077 leaves 0600.
    mode_t mask = ::umask(0);
    ::umask(mask);
    EXPECT_EQ(st.st_mode & 0777, 0644 & ~mask);

    // Now the file exists beforehand with text in it, which must survive in front of the new line.
    r.files["debug.log"] = File{"earlier\n", File::Kind::Regular, 0600};
    o = e2e::run(r);
    EXPECT_EQ(e2e::read(o.dir + "/debug.log"), "earlier\n" + line);

    // An answer without an error leaves the file alone.
    r.args = {"__complete", "-"};
    o = e2e::run(r);
    // The line from the run before is absent as well, since the run starts again from the content
    // given in r.files.
    EXPECT_EQ(e2e::read(o.dir + "/debug.log"), "earlier\n");
}

// The three paths fail in different ways: a missing parent, a directory, and an empty value. The
// error line still reaches standard error, and the answer and the status stay as they are without
// a debug file.
TEST(Completion, DebugFileThatCannotBeOpenedIsPassedOver) {
    for (const std::string& path : {std::string("no/such/dir/debug.log"), std::string("adir"),
                                    std::string("")}) {
        e2e::Run r;
        r.args = {"__complete", "foo", ""};
        r.env["BASH_COMP_DEBUG_FILE"] = path;
        r.files["adir"] = File{"", File::Kind::Directory};
        auto o = e2e::run(r);
        EXPECT_EQ(o.out, ":0\n") << path;
        EXPECT_EQ(o.err, error_line("Unable to find a command for arguments: [foo]") + kDefault) << path;
        EXPECT_EQ(o.status, 0) << path;
    }
}

// The answer's outputs end the process once their reader has gone, also
// with SIGPIPE ignored at start; nothing after the refused write is written.
TEST(Completion, ClosedPipeEndsTheRunAtThatWrite) {
    struct {
        Words args;
        std::string stream;  // "" for standard output, "2" for standard error
        std::string out, err;
    } cases[] = {
        {{"__complete", "-"}, "", "", ""},
        {{"__complete", "-"}, "2", kConfig + kTemplate + kT + ":4\n", ""},
        {{"__complete", "foo", ""}, "2", "", ""},
        {{"__complete"}, "2", "", ""},
    };
    for (const auto& c : cases)
        for (bool ignored : {false, true}) {
            e2e::Run r;
            r.program = "/bin/sh";
            // Opening a fifo for writing waits for a reader, so descriptor 4 first opens it both
            // ways. Redirections are done from left to right: the output is attached to p, then 4
            // is closed and the last reader is gone. The opposite order would block on the open. A
            // stream of "2" turns ">p" into "2>p", and the binary's path arrives as $0.
            r.args = {"-c", "mkfifo p && exec 4<>p && exec \"$0\" \"$@\" " + c.stream + ">p 4<&-",
                      e2e::binary()};
            r.args.insert(r.args.end(), c.args.begin(), c.args.end());
            r.ignore_sigpipe = ignored;
            auto o = e2e::run(r);
            // The shell has replaced itself through exec, so this signal is the one that ended the
            // binary itself.
            EXPECT_EQ(o.signal, SIGPIPE) << testing::PrintToString(c.args) << c.stream << ignored;
            EXPECT_EQ(o.out, c.out) << testing::PrintToString(c.args) << c.stream;
            EXPECT_EQ(o.err, c.err) << testing::PrintToString(c.args) << c.stream;
        }
}

}  // namespace
