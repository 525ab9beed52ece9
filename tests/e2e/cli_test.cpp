// The command line as a user meets it: the help text, the error report on
// both streams, and which words ask for help at all.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "tests/cli_texts.hpp"
#include "tests/e2e/harness.hpp"

namespace {

using e2e::File;
using Words = std::vector<std::string>;

// A reference, so this is the shared string itself. kHelp below is built from it and so has to be
// defined after it.
const std::string& kUsage = cli_texts::kRootUsage;

const std::string kHelp =
    "A longer description of this command goes here, spanning\n"
    "a few lines, to be filled in once the command has one.\n"
    "\n"
    "It may give examples of how the command is used, the\n"
    "options that matter most, and where to read more about\n"
    "them.\n"
    "\n" +
    kUsage;

e2e::Run with_files(Words args) {
    e2e::Run r;
    r.args = std::move(args);
    r.files["a.tmpl"] = File{"from a.tmpl\n"};
    // A file with a flag's name lets a test show that the word was taken as the value of
    // --template and not as a request for help.
    r.files["--help"] = File{"from the file called --help\n"};
    return r;
}

TEST(Help, SameTextWhereverAsked) {
    // Help wins from any place before "--", with or without a template. In "-ht" the t still takes
    // the next word as its value, and "--bogus" after "--" raises no error.
    const Words cases[] = {
        {"-h"},
        {"--help"},
        {"--help=true"},
        {"-h=1"},
        {"--config", "x", "-h"},
        {"-t", "a.tmpl", "--help"},
        {"--help", "-t", "a.tmpl"},
        {"pos", "-h", "more", "--", "--bogus"},
        {"-ht", "a.tmpl"},
        {"--help", "__complete", "x"},  // the request word is --help's value to the scan
        {"-h", "__complete", "-"},
    };
    for (const auto& args : cases) {
        auto o = e2e::run(with_files(args));
        EXPECT_EQ(o.out, kHelp) << testing::PrintToString(args);
        EXPECT_EQ(o.err, "") << testing::PrintToString(args);
        EXPECT_EQ(o.status, 0) << testing::PrintToString(args);
    }
}

TEST(Help, NameDoesNotFollowTheExecutable) {
    e2e::Run r = with_files({"--help"});
    // Both the help and the usage in the error report must keep the fixed name; the second run
    // below reuses this argv0.
    r.argv0 = "/usr/local/bin/other-name";
    auto o = e2e::run(r);
    EXPECT_EQ(o.out, kHelp);
    r.args = {"--bogus"};
    o = e2e::run(r);
    EXPECT_EQ(o.err, "Error: unknown flag: --bogus\n" + kUsage + "\n");
}

TEST(Help, NotAskedForWhenAValueOrFalse) {
    // The expected output shows how the words were read. The last of several help flags decides,
    // so "-h" followed by "--help=0" runs the template. After "--" even "-t" is a plain word, so
    // nothing is printed.
    struct {
        Words args;
        std::string out;
    } cases[] = {
        {{"--config", "-h", "-t", "a.tmpl"}, "from a.tmpl\n"},
        {{"--template", "--help"}, "from the file called --help\n"},
        {{"-t", "a.tmpl", "help"}, "from a.tmpl\n"},
        {{"--help=false", "-t", "a.tmpl"}, "from a.tmpl\n"},
        {{"-t", "a.tmpl", "-h=false"}, "from a.tmpl\n"},
        {{"-h", "--help=0", "-t", "a.tmpl"}, "from a.tmpl\n"},
        {{"--", "-h", "-t", "a.tmpl"}, ""},
        {{"-test.v", "-t", "a.tmpl"}, "from a.tmpl\n"},
    };
    for (const auto& c : cases) {
        auto o = e2e::run(with_files(c.args));
        EXPECT_EQ(o.out, c.out) << testing::PrintToString(c.args);
        EXPECT_EQ(o.err, "") << testing::PrintToString(c.args);
        EXPECT_EQ(o.status, 0) << testing::PrintToString(c.args);
    }
}

TEST(ErrorReport, OnBothStreamsWithStatusOne) {
    // A bad flag beats help in either order. In a group of short flags the message shows only what
    // is left to read: "-hx" is reported as "-x", for the h was already taken. Only the first byte
    // of a multibyte letter is quoted: 0xC3 stands as U+00C3, which is C3 83 in UTF-8.
    struct {
        Words args;
        std::string message;
    } cases[] = {
        {{"--config"}, "flag needs an argument: --config"},
        {{"-t", "a.tmpl", "--template"}, "flag needs an argument: --template"},
        {{"-t"}, "flag needs an argument: 't' in -t"},
        {{"--bogus"}, "unknown flag: --bogus"},
        {{"--help", "--bogus"}, "unknown flag: --bogus"},
        {{"--bogus", "--help"}, "unknown flag: --bogus"},
        {{"-v"}, "unknown shorthand flag: 'v' in -v"},
        {{"--version"}, "unknown flag: --version"},
        {{"-hx"}, "unknown shorthand flag: 'x' in -x"},
        {{"---"}, "bad flag syntax: ---"},
        {{"--help=yes", "-t", "a.tmpl"},
         "invalid argument \"yes\" for \"-h, --help\" flag: "
         "text::parse_bool: parsing \"yes\": invalid syntax"},
        {{"-t", "a.tmpl", "-h="}, "unknown shorthand flag: '=' in -="},
        // The scan took the request word as the value of -x: an ordinary run.
        {{"-x", "__complete", "-"}, "unknown shorthand flag: 'x' in -x"},
        {{"--bogus", "__complete", "-"}, "unknown flag: --bogus"},
        // A letter is quoted as the character with the byte's code.
        {{"-\x80"}, "unknown shorthand flag: '\\u0080' in -\x80"},
        {{"-\xC3\xA9"}, "unknown shorthand flag: '\xC3\x83' in -\xC3\xA9"},
        {{"--help=\xFF"}, "invalid argument \"\\xff\" for \"-h, --help\" flag: "
                           "text::parse_bool: parsing \"\\xff\": invalid syntax"},
    };
    for (const auto& c : cases) {
        auto o = e2e::run(with_files(c.args));
        EXPECT_EQ(o.out, c.message + "\n") << testing::PrintToString(c.args);
        // kUsage already ends in a line feed, so the added one leaves an empty line at the end of
        // the report.
        EXPECT_EQ(o.err, "Error: " + c.message + "\n" + kUsage + "\n") << testing::PrintToString(c.args);
        EXPECT_EQ(o.status, 1) << testing::PrintToString(c.args);
    }
}

TEST(ErrorReport, ExactBytesForAMissingValue) {
    auto o = e2e::run({"--config"});
    // Spelled out in full instead of using kUsage: the other tests compare against the shared text
    // and would follow a mistaken change to it, while this one would fail.
    EXPECT_EQ(o.err,
              "Error: flag needs an argument: --config\n"
              "Usage:\n"
              "  divovo-cli [flags]\n"
              "\n"
              "Flags:\n"
              "      --config string     config file (default is ./config.yaml)\n"
              "  -h, --help              help for divovo-cli\n"
              "  -t, --template string   template file, or - for stdin\n"
              "\n");
    EXPECT_EQ(o.out, "flag needs an argument: --config\n");
    EXPECT_EQ(o.status, 1);
}

// Help and option errors end the run before the configuration is read.
TEST(Help, ConfigurationIsNotRead) {
    e2e::Run r = with_files({});
    r.files["config.json"] = File{"{\"ConfigureOAuth\": \"maybe\"}"};
    // The message is taken from a real run rather than written here, so the test depends on when
    // it appears and not on its wording.
    const std::string decoding_message = e2e::run(r).out;
    // An assertion that stops the test, since with an empty message the comparisons below would no
    // longer show whether the configuration was read.
    ASSERT_NE(decoding_message, "") << "the file must fail to decode in an ordinary run";

    r.args = {"--help", "-t", "a.tmpl"};
    auto o = e2e::run(r);
    // An exact match, so a decoding message printed before the help would fail it.
    EXPECT_EQ(o.out, kHelp);
    EXPECT_EQ(o.status, 0);

    r.args = {"-t", "a.tmpl", "--bogus"};
    o = e2e::run(r);
    EXPECT_EQ(o.out, "unknown flag: --bogus\n");
    EXPECT_EQ(o.status, 1);

    // The counterpart: with help turned off the run is an ordinary one, and the decoding message
    // comes before the template's output.
    r.args = {"--help=false", "-t", "a.tmpl"};
    o = e2e::run(r);
    EXPECT_EQ(o.out, decoding_message + "from a.tmpl\n");
}

// Standard output refusing the help text for a reason other than a closed
// pipe: the reason goes to standard error and the run still ends with 0.
TEST(Help, FailedWriteIsReportedOnStandardError) {
    struct {
        std::string redirect;
        std::string err;
    } cases[] = {
        {">&-", "write /dev/stdout: Bad file descriptor\n"},
        {">/dev/full", "write /dev/stdout: No space left on device\n"},
    };
    for (const auto& c : cases) {
        e2e::Run r;
        r.program = "/bin/sh";
        // The shell takes the first word after its script as $0, here the binary. exec puts the
        // binary in the shell's place, so the status seen is the binary's own.
        r.args = {"-c", "exec \"$0\" --help " + c.redirect, e2e::binary()};
        auto o = e2e::run(r);
        EXPECT_EQ(o.out, "") << c.redirect;
        EXPECT_EQ(o.err, c.err) << c.redirect;
        EXPECT_EQ(o.status, 0) << c.redirect;
    }
}

// Starts the binary with one stream on a pipe that has no reader left: the
// first write to it must end the process, also with SIGPIPE ignored at start.
e2e::Outcome run_into_closed_pipe(const Words& args, const std::string& stream, bool ignored) {
    e2e::Run r;
    r.program = "/bin/sh";
    // Descriptor 4 opens the pipe for reading and writing, so that opening it for writing does not
    // wait for a reader. Redirections apply from left to right: ">p" is opened while 4 still
    // exists, then "4<&-" closes the last reading end. An empty stream gives ">p", and "2" gives
    // "2>p".
    r.args = {"-c", "mkfifo p && exec 4<>p && exec \"$0\" \"$@\" " + stream + ">p 4<&-",
              e2e::binary()};
    // These follow the binary and so become "$@" in the script, passed on word by word without
    // being split again.
    r.args.insert(r.args.end(), args.begin(), args.end());
    r.ignore_sigpipe = ignored;
    return e2e::run(r);
}

TEST(Output, ClosedPipeEndsTheRunAtThatWrite) {
    // The two "--bogus" cases show the order of the writes: with standard error closed nothing
    // reaches standard output, while with standard output closed the full report is already on
    // standard error.
    struct {
        Words args;
        std::string stream;  // "" for standard output, "2" for standard error
        std::string out, err;
    } cases[] = {
        {{"--help"}, "", "", ""},
        // Execute's line never comes after a refused report.
        {{"--bogus"}, "2", "", ""},
        {{"--bogus"}, "", "", "Error: unknown flag: --bogus\n" + kUsage + "\n"},
    };
    for (const auto& c : cases)
        for (bool ignored : {false, true}) {
            auto o = run_into_closed_pipe(c.args, c.stream, ignored);
            // The signal is expected in both rounds, so a process that inherits SIGPIPE as ignored
            // must still end by it and not with an ordinary status.
            EXPECT_EQ(o.signal, SIGPIPE) << testing::PrintToString(c.args) << c.stream << ignored;
            EXPECT_EQ(o.out, c.out) << testing::PrintToString(c.args) << c.stream;
            EXPECT_EQ(o.err, c.err) << testing::PrintToString(c.args) << c.stream;
        }
}

}  // namespace
