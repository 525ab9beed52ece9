// The command framework's pieces: the option parser, the command-word scan,
// the texts, the completion answer and the run sequence of execute.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "cli/internal.hpp"
#include "tests/cli_texts.hpp"

namespace {

namespace detail = cli::detail;

using Words = std::vector<std::string>;

// The tool's root: --config and -t/--template as persistent options.
struct Root {
    std::string config, tmpl;
    cli::Command cmd{.use = "divovo-cli",
                     .short_desc = "A brief description of your application",
                     .long_desc = "Line one.\nLine two.\n\nLine four.\nLine five.\nLine six.",
                     .run = [](cli::Command&, const Words&) {},
                     .persistent = {}};
    Root() {
        cmd.persistent.add_string(&config, "config", "", "", "config file (default is ./config.yaml)");
        cmd.persistent.add_string(&tmpl, "template", "t", "", "template file, or - for stdin");
    }
};

// The options as the root parses them in an ordinary run: its own set with
// the persistent options and the help option.
struct RootOptions {
    std::string config, tmpl;
    bool help = false;
    cli::OptionSet set;
    // Without the help option the set treats -h and --help as undeclared: parse() then answers
    // with kHelpRequested, and command_words() reckons that a lone -h or --help takes the word
    // after it.
    explicit RootOptions(bool with_help = true) {
        set.add_string(&config, "config", "", "", "config file (default is ./config.yaml)");
        set.add_string(&tmpl, "template", "t", "", "template file, or - for stdin");
        if (with_help) set.add_bool(&help, "help", "h", false, "help for divovo-cli");
    }
};

// The defaults equal the variables of a fresh RootOptions, so a row names just what its words
// change. Rows must name the fields in this order, as designated initialisers require.
struct Want {
    std::string config = {}, tmpl = {};
    bool help = false;
    Words positional = {};
};

TEST(Parse, SetsValuesAndPositionals) {
    struct {
        Words words;
        Want want;
    } cases[] = {
        {{}, {}},
        {{"-"}, {.positional = {"-"}}},
        {{""}, {.positional = {""}}},
        {{"", "x"}, {.positional = {"", "x"}}},
        {{"-", "x"}, {.positional = {"-", "x"}}},
        {{"-t", "-"}, {.tmpl = "-"}},
        {{"--template", "-"}, {.tmpl = "-"}},
        {{"--template=-"}, {.tmpl = "-"}},
        {{"-t-"}, {.tmpl = "-"}},
        {{"-t=-"}, {.tmpl = "-"}},
        {{"-t="}, {.tmpl = "="}},
        {{"-t==x"}, {.tmpl = "=x"}},
        {{"-t=x"}, {.tmpl = "x"}},
        {{"-tx"}, {.tmpl = "x"}},
        {{"-tx=y"}, {.tmpl = "x=y"}},
        {{"-t", ""}, {.tmpl = ""}},
        {{"--template="}, {}},
        {{"--config="}, {}},
        {{"--config=a=b"}, {.config = "a=b"}},
        {{"--config", "--template"}, {.config = "--template"}},
        {{"--template", "--help"}, {.tmpl = "--help"}},
        {{"-t", "--config", "x"}, {.tmpl = "--config", .positional = {"x"}}},
        {{"-t", "--", "x"}, {.tmpl = "--", .positional = {"x"}}},
        {{"--", "-t", "x"}, {.positional = {"-t", "x"}}},
        {{"--", "--", "--bogus"}, {.positional = {"--", "--bogus"}}},
        {{"--help"}, {.help = true}},
        {{"-h"}, {.help = true}},
        {{"-h", "x"}, {.help = true, .positional = {"x"}}},
        {{"--help", "x"}, {.help = true, .positional = {"x"}}},
        {{"-ht", "x"}, {.tmpl = "x", .help = true}},
        {{"-hhtx"}, {.tmpl = "x", .help = true}},
        {{"--help=false"}, {}},
        {{"-h=false"}, {}},
        {{"--help=0"}, {}},
        {{"--help", "--help=F"}, {}},
        {{"-h=T"}, {.help = true}},
        {{"-template", "x"}, {.tmpl = "emplate", .positional = {"x"}}},
        {{"-t", "a", "-t", "b"}, {.tmpl = "b"}},
        {{"--template=a", "-tb"}, {.tmpl = "b"}},
        {{"x", "-t", "y", "z"}, {.tmpl = "y", .positional = {"x", "z"}}},
        {{"--config=a", "x"}, {.config = "a", .positional = {"x"}}},
        {{"-test.v"}, {}},
        {{"-htest.x"}, {.help = true}},
        {{"-test"}, {.tmpl = "est"}},
        {{"help"}, {.positional = {"help"}}},
    };
    for (const auto& c : cases) {
        RootOptions o;
        auto parsed = detail::parse(o.set, c.words);
        ASSERT_TRUE(parsed.ok()) << testing::PrintToString(c.words) << ": " << parsed.error().message;
        detail::apply(*parsed);
        EXPECT_EQ(o.config, c.want.config) << testing::PrintToString(c.words);
        EXPECT_EQ(o.tmpl, c.want.tmpl) << testing::PrintToString(c.words);
        EXPECT_EQ(o.help, c.want.help) << testing::PrintToString(c.words);
        EXPECT_EQ(parsed->positional, c.want.positional) << testing::PrintToString(c.words);
    }
}

TEST(Parse, FirstErrorIsTheResult) {
    struct {
        Words words;
        std::string want;
    } cases[] = {
        {{"-t"}, "flag needs an argument: 't' in -t"},
        {{"-ht"}, "flag needs an argument: 't' in -t"},
        {{"--template"}, "flag needs an argument: --template"},
        {{"--config"}, "flag needs an argument: --config"},
        {{"x", "--config"}, "flag needs an argument: --config"},
        {{"--help="}, "invalid argument \"\" for \"-h, --help\" flag: "
                      "text::parse_bool: parsing \"\": invalid syntax"},
        {{"--help=yes"}, "invalid argument \"yes\" for \"-h, --help\" flag: "
                         "text::parse_bool: parsing \"yes\": invalid syntax"},
        {{"-h=TRue"}, "invalid argument \"TRue\" for \"-h, --help\" flag: "
                      "text::parse_bool: parsing \"TRue\": invalid syntax"},
        {{"--help=a\"b\n"}, "invalid argument \"a\\\"b\\n\" for \"-h, --help\" flag: "
                            "text::parse_bool: parsing \"a\\\"b\\n\": invalid syntax"},
        {{"-h="}, "unknown shorthand flag: '=' in -="},
        {{"-h", "--bogus"}, "unknown flag: --bogus"},
        {{"--bogus", "-h"}, "unknown flag: --bogus"},
        {{"--help", "--bogus"}, "unknown flag: --bogus"},
        {{"--bogus=x=y"}, "unknown flag: --bogus"},
        {{"--bogus", "--config"}, "unknown flag: --bogus"},
        {{"-hx"}, "unknown shorthand flag: 'x' in -x"},
        {{"-help"}, "unknown shorthand flag: 'e' in -elp"},
        {{"-5"}, "unknown shorthand flag: '5' in -5"},
        {{"-12"}, "unknown shorthand flag: '1' in -12"},
        {{"-\xC3\xA9"}, "unknown shorthand flag: '\xC3\x83' in -\xC3\xA9"},
        {{"-v"}, "unknown shorthand flag: 'v' in -v"},
        {{"--version"}, "unknown flag: --version"},
        {{"---x"}, "bad flag syntax: ---x"},
        {{"--=x"}, "bad flag syntax: --=x"},
        {{"---"}, "bad flag syntax: ---"},
        {{"--="}, "bad flag syntax: --="},
        {{"--Template", "x"}, "unknown flag: --Template"},
        {{"--temp", "x"}, "unknown flag: --temp"},
        {{"--t", "x"}, "unknown flag: --t"},
        {{"--test.v"}, "unknown flag: --test.v"},
        {{"--con_fig=x"}, "unknown flag: --con_fig"},
        {{"-T", "x"}, "unknown shorthand flag: 'T' in -T"},
    };
    for (const auto& c : cases) {
        RootOptions o;
        auto parsed = detail::parse(o.set, c.words);
        ASSERT_FALSE(parsed.ok()) << testing::PrintToString(c.words);
        EXPECT_EQ(parsed.error().message, c.want) << testing::PrintToString(c.words);
    }
}

TEST(Parse, UndeclaredHelpIsAHelpRequest) {
    for (const Words& words : {Words{"-h"}, Words{"--help"}, Words{"--help=x"}, Words{"-ht"},
                               Words{"-t", "x", "-h"}}) {
        RootOptions o(/*with_help=*/false);
        auto parsed = detail::parse(o.set, words);
        ASSERT_FALSE(parsed.ok()) << testing::PrintToString(words);
        EXPECT_EQ(parsed.error().message, detail::kHelpRequested) << testing::PrintToString(words);
    }
}

TEST(Parse, HugeInputStaysFlat) {
    Words words(199999, "-t");
    words.push_back("last");
    RootOptions o;
    auto parsed = detail::parse(o.set, words);
    ASSERT_TRUE(parsed.ok());
    detail::apply(*parsed);
    EXPECT_EQ(o.tmpl, "last");  // -t -t ... pairs: each takes the next -t as its value
    EXPECT_EQ(parsed->positional, Words{});
    std::string group = "-" + std::string(100000, 'h');
    ASSERT_TRUE(detail::parse(o.set, Words{group}).ok());
}

TEST(CommandWords, PassesOverOptionsAndTheirValues) {
    struct {
        Words words;
        Words want;
    } cases[] = {
        {{"-ht", "x"}, {"x"}},
        {{"-h", "x"}, {}},
        {{"--help", "x"}, {}},
        {{"--bogus", "x"}, {}},
        {{"-t", "x", "y"}, {"y"}},
        {{"--config=a", "x"}, {"x"}},
        {{"--", "x"}, {}},
        {{"-", "x"}, {"x"}},
        {{"", "x"}, {"x"}},
        {{"x", "--", "y"}, {"x"}},
        {{"a", "-t", "b", "c"}, {"a", "c"}},
        {{"-t=x", "y"}, {"y"}},
        {{"-h=x", "y"}, {"y"}},
        {{"--config"}, {}},
        {{"--help", "__complete", "x"}, {"x"}},
        {{"-ht", "__complete", "-"}, {"__complete"}},
        {{"--config", "x.yaml", "__complete", ""}, {"__complete"}},
    };
    for (const auto& c : cases) {
        RootOptions o(/*with_help=*/false);
        EXPECT_EQ(detail::command_words(o.set, c.words), c.want) << testing::PrintToString(c.words);
    }
}

TEST(CommandWords, AnOptionWithAnImpliedValueTakesNoWord) {
    RootOptions o;
    EXPECT_EQ(detail::command_words(o.set, Words{"-h", "x"}), Words{"x"});
    EXPECT_EQ(detail::command_words(o.set, Words{"--help", "x"}), Words{"x"});
    EXPECT_EQ(detail::command_words(o.set, Words{"-t", "x"}), Words{});
}

using cli_texts::kRootUsage;

// The root as an ordinary run holds it: persistent options merged into its
// own set and the help option added.
TEST(Texts, RootHelpAndUsage) {
    Root root;
    detail::CommandState state(root.cmd);
    detail::add_help_option(state);
    EXPECT_EQ(detail::usage_text(state), kRootUsage);
    EXPECT_EQ(detail::help_text(state),
              "Line one.\nLine two.\n\nLine four.\nLine five.\nLine six.\n\n" + kRootUsage);
    EXPECT_EQ(detail::error_line("unknown flag: --x"), "Error: unknown flag: --x\n");
}

TEST(Texts, HelpPrefersLongDescriptionAndTrimsTrailingSpace) {
    struct {
        std::string short_desc, long_desc, want_head;
    } cases[] = {
        {"short", "long", "long\n\n"},
        {"short", "", "short\n\n"},
        {"", "", ""},
        {"short", "long \t\n\r\v\f", "long\n\n"},
        {"", "long\xC2\xA0\xE3\x80\x80\xE2\x80\x89\n", "long\n\n"},
        {"", "  keeps leading\n", "  keeps leading\n\n"},
        {"", "long\xC3\xA9", "long\xC3\xA9\n\n"},
        {"", "long\xC2\x85\xE1\x9A\x80\xE2\x81\x9F\xE2\x80\xA8", "long\n\n"},
        // Not white space: U+180E, U+200B, and bytes that end no whole character.
        {"", "long\xE1\xA0\x8E", "long\xE1\xA0\x8E\n\n"},
        {"", "long\xE2\x80\x8B", "long\xE2\x80\x8B\n\n"},
        {"", "long\x85", "long\x85\n\n"},
        {"", "long\xA0 ", "long\xA0\n\n"},
        {"", "long\xC2", "long\xC2\n\n"},
        {"", "long\xE3\x80", "long\xE3\x80\n\n"},
        {"", "long\x80\x80\xC2\xA0", "long\x80\x80\n\n"},
    };
    for (const auto& c : cases) {
        std::string cfg;
        cli::Command cmd{.use = "tool", .short_desc = c.short_desc, .long_desc = c.long_desc,
                         .run = [](cli::Command&, const Words&) {}, .persistent = {}};
        cmd.persistent.add_string(&cfg, "config", "", "", "config file");
        detail::CommandState state(cmd);
        EXPECT_EQ(detail::help_text(state), c.want_head + detail::usage_text(state)) << c.long_desc;
    }
}

TEST(Texts, RequestCommandUsage) {
    Root root;
    detail::CommandState root_state(root.cmd);
    detail::RequestCommand request(root_state);
    detail::add_help_option(request.state());
    EXPECT_EQ(request.state().command_path(), "divovo-cli __complete");
    EXPECT_EQ(detail::usage_text(request.state()), cli_texts::kRequestUsage);
}

TEST(Texts, UseLine) {
    const std::string block = "\n\nFlags:\n      --zz   u\n";
    struct {
        std::string use;
        bool with_option, options_in_use_line, with_run;
        std::string want;
    } cases[] = {
        {"tool", true, true, true, "Usage:\n  tool [flags]" + block},
        {"tool", false, true, true, "Usage:\n  tool\n"},
        {"tool [flags] x", true, true, true, "Usage:\n  tool [flags] x" + block},
        {"tool x", true, false, true, "Usage:\n  tool x" + block},
        {"tool", true, true, false, "Usage:" + block},
        {"tool", false, true, false, "Usage:\n"},
    };
    for (const auto& c : cases) {
        bool b = false;
        cli::Command cmd{.use = c.use, .short_desc = "", .long_desc = "", .run = nullptr, .persistent = {}};
        if (c.with_run) cmd.run = [](cli::Command&, const Words&) {};
        cmd.options_in_use_line = c.options_in_use_line;
        detail::CommandState state(cmd);
        if (c.with_option) state.options.add_bool(&b, "zz", "", false, "u");
        EXPECT_EQ(detail::usage_text(state), c.want) << c.use;
    }
}

TEST(Texts, OptionBlockLayout) {
    std::string s1, s2, s3;
    bool b1 = false, b2 = false;
    cli::OptionSet set;
    set.add_string(&s1, "zeta", "z", "", "last by name");
    set.add_string(&s2, "alpha", "", "a \"dir\"\n", "where `path` lives");
    set.add_bool(&b1, "beta", "b", false, "two\nlines");
    set.add_bool(&b2, "gamma", "", true, "on by default");
    set.add_string(&s3, "mid", "", "", "one `open quote");
    std::vector<const cli::Option*> options;
    for (const auto& o : set.options()) options.push_back(o.get());
    // The widest left part, "  -z, --zeta string", is 19 bytes: usage at column 22.
    EXPECT_EQ(detail::option_block(options),
              "      --alpha path    where path lives (default \"a \\\"dir\\\"\\n\")\n"
              "  -b, --beta          two\n"
              "                      lines\n"
              "      --gamma         on by default (default true)\n"
              "      --mid string    one `open quote\n"
              "  -z, --zeta string   last by name\n");
}

// The tool's root during a completion request, with the request attached.
struct Request {
    Root root;
    detail::CommandState root_state{root.cmd};
    detail::RequestCommand request{root_state};
    Request() { detail::add_help_option(request.state()); }
};

// Rows with an error leave lines empty, since the test puts in the one line such an answer prints.
struct AnswerWant {
    std::vector<std::string> lines = {};  // standard output
    std::string error = {};               // the reason, empty when none
};

// A candidate and its description are joined by a tab. The same constants serve the checks of
// complete() and of a full execute() run.
const std::string kConfigDesc = "--config\tconfig file (default is ./config.yaml)\n";
const std::string kTemplateDesc = "--template\ttemplate file, or - for stdin\n";
const std::string kTDesc = "-t\ttemplate file, or - for stdin\n";

TEST(Complete, Answers) {
    struct {
        std::string called_as;
        Words words;
        AnswerWant want;
    } cases[] = {
        {"__complete", {""}, {{":0\n"}}},
        {"__complete", {"x"}, {{":0\n"}}},
        {"__complete", {"-"}, {{kConfigDesc, kTemplateDesc, kTDesc, ":4\n"}}},
        {"__completeNoDesc", {"-"}, {{"--config\n", "--template\n", "-t\n", ":4\n"}}},
        {"__complete", {"--"}, {{kConfigDesc, kTemplateDesc, ":4\n"}}},
        {"__complete", {"-t"}, {{kTDesc, ":4\n"}}},
        {"__complete", {"--c"}, {{kConfigDesc, ":4\n"}}},
        {"__complete", {"-x"}, {{":4\n"}}},
        {"__complete", {"--h"}, {{":4\n"}}},
        {"__complete", {"--config", "x", "-"}, {{kTemplateDesc, kTDesc, ":4\n"}}},
        {"__complete", {"--config=x", "-"}, {{kTemplateDesc, kTDesc, ":4\n"}}},
        {"__complete", {"-t", "x", "-"}, {{kConfigDesc, ":4\n"}}},
        {"__complete", {"-tx", "--config", "y", "-"}, {{":4\n"}}},
        {"__complete", {"pos", "-"}, {{}, "Unable to find a command for arguments: [pos]"}},
        {"__complete", {"--", "pos", "-"}, {{kConfigDesc, kTemplateDesc, kTDesc, ":4\n"}}},
        {"__complete", {"--config="}, {{":0\n"}}},
        {"__complete", {"--template=abc"}, {{":0\n"}}},
        {"__complete", {"-t=abc"}, {{":0\n"}}},
        {"__complete", {"-t", "ab"}, {{":0\n"}}},
        {"__complete", {"--config", ""}, {{":0\n"}}},
        {"__complete", {"--template", "x"}, {{":0\n"}}},
        {"__complete", {"-t", "-"}, {{}, "Error while parsing flags from args [-t]: "
                                         "flag needs an argument: 't' in -t"}},
        {"__complete", {"foo", ""}, {{}, "Unable to find a command for arguments: [foo]"}},
        {"__complete", {"-t", "x", "foo", ""}, {{}, "Unable to find a command for arguments: [-t x foo]"}},
        {"__complete", {"50%", ""}, {{}, "Unable to find a command for arguments: [50%]"}},
        {"__complete", {"-h", "x"}, {{}, "Subcommand 'divovo-cli' does not support flag 'h'"}},
        {"__complete", {"--help", "x"}, {{}, "Subcommand 'divovo-cli' does not support flag 'help'"}},
        {"__complete", {"--bogus=x"}, {{}, "Subcommand 'divovo-cli' does not support flag 'bogus'"}},
        {"__complete", {"-t", "a-b", ""}, {{}, "Subcommand 'divovo-cli' does not support flag 'a-b'"}},
        {"__complete", {"-h", "x", "-t", "y", ""}, {{}, "Error while parsing flags from args [-h x -t y]: "
                                                   "help requested"}},
        {"__complete", {"--help", "-"}, {{}, "Error while parsing flags from args [--help]: "
                                             "help requested"}},
        {"__complete", {"-ht", "-"}, {{}, "Error while parsing flags from args [-ht]: "
                                          "help requested"}},
        {"__complete", {"--bogus", "x", "-"}, {{}, "Error while parsing flags from args [--bogus x]: "
                                                   "unknown flag: --bogus"}},
        // The typed option word is dropped before the rest is parsed.
        {"__complete", {"--bogus", "--config", ""}, {{}, "Error while parsing flags from args "
                                                         "[--bogus]: unknown flag: --bogus"}},
        {"__complete", {"--=x"}, {{":0\n"}}},
        {"__complete", {"-t", "--=x"}, {{":0\n"}}},
        {"__complete", {"__complete", "-"},
         {{kConfigDesc, kTemplateDesc, kTDesc, "--help\thelp for __complete\n",
           "-h\thelp for __complete\n", ":4\n"}}},
        {"__complete", {"__complete", "x"}, {{":0\n"}}},
        {"__complete", {"__completeNoDesc", "-"},
         {{"--config\n", "--template\n", "-t\n", "--help\n", "-h\n", ":4\n"}}},
        {"__completeNoDesc", {"__complete", "--h"}, {{"--help\thelp for __complete\n", ":4\n"}}},
        {"__complete", {"__complete", "-t", "-"},
         {{kConfigDesc, kTemplateDesc, kTDesc, "--help\thelp for __complete\n",
           "-h\thelp for __complete\n", ":4\n"}}},
    };
    for (const auto& c : cases) {
        Request r;
        detail::Answer a = detail::complete(r.request.state(), c.called_as, c.words);
        std::vector<std::string> want = c.want.lines;
        if (!c.want.error.empty()) want = {":0\n"};
        EXPECT_EQ(detail::answer_lines(a), want) << c.called_as << " " << testing::PrintToString(c.words);
        EXPECT_EQ(a.error.value_or(""), c.want.error) << testing::PrintToString(c.words);
    }
}

TEST(Complete, CandidateLinesAreCutAndTrimmed) {
    struct {
        std::string candidate;
        bool descriptions;
        std::string want;
    } cases[] = {
        {"--a\tusage", true, "--a\tusage\n"},
        {"--a\tusage", false, "--a\n"},
        {"--a\tfirst\nsecond", true, "--a\tfirst\n"},
        {"  --a \t usage  ", true, "--a \t usage\n"},
        {"--a \tusage", false, "--a\n"},
        {"\xE3\x80\x80--a\tusage\xC2\xA0", true, "--a\tusage\n"},
        {"\xA0--a\tusage", true, "\xA0--a\tusage\n"},
    };
    for (const auto& c : cases) {
        detail::Answer a{.candidates = {c.candidate}, .directive = 4, .error = {}, .descriptions = c.descriptions};
        EXPECT_EQ(detail::answer_lines(a), (std::vector<std::string>{c.want, ":4\n"})) << c.candidate;
    }
}

TEST(Complete, DirectiveNames) {
    struct {
        unsigned directive;
        std::string want;
    } cases[] = {
        {0, "ShellCompDirectiveDefault"},
        {1, "ShellCompDirectiveError"},
        {4, "ShellCompDirectiveNoFileComp"},
        {6, "ShellCompDirectiveNoSpace, ShellCompDirectiveNoFileComp"},
        {31, "ShellCompDirectiveError, ShellCompDirectiveNoSpace, ShellCompDirectiveNoFileComp, "
             "ShellCompDirectiveFilterFileExt, ShellCompDirectiveFilterDirs"},
    };
    for (const auto& c : cases) EXPECT_EQ(detail::directive_names(c.directive), c.want);
}

// Runs execute() with standard output and standard error sent to files.
struct Captured {
    // Empty when the run succeeded, which includes a run that just printed help; otherwise the
    // error message without its "Error: " prefix.
    std::optional<std::string> result;
    std::string out, err;
};

// Rewinds first, because the descriptor shares its position with the duplicate that was written
// through and so stands at the end. It also closes fd, so a caller can drain a descriptor just
// once.
std::string drain(int fd) {
    std::string s;
    char buf[4096];
    ::lseek(fd, 0, SEEK_SET);
    // read() gives 0 at the end and -1 on failure, and both end the loop. Only the n bytes really
    // read are appended, as buf is not terminated.
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) s.append(buf, static_cast<std::size_t>(n));
    ::close(fd);
    return s;
}

Captured run_captured(cli::Command& root, const Words& args) {
    // These must be writable arrays, since mkstemp() replaces the X letters in place. Files are
    // used and not pipes because a pipe that nobody reads would block the run once it is full. The
    // names are unlinked at once, so the files vanish when their descriptors are closed.
    char out_name[] = "/tmp/cli-out-XXXXXX", err_name[] = "/tmp/cli-err-XXXXXX";
    int out = ::mkstemp(out_name), err = ::mkstemp(err_name);
    ::unlink(out_name);
    ::unlink(err_name);
    // Kept to put the real streams back after the run. Until then whatever goes to descriptors 1
    // and 2 lands in the files, gtest's own messages included, so checks belong after this
    // function has returned.
    int saved_out = ::dup(1), saved_err = ::dup(2);
    ::dup2(out, 1);
    ::dup2(err, 2);
    Captured c;
    c.result = cli::execute(root, args);
    ::dup2(saved_out, 1);
    ::dup2(saved_err, 2);
    ::close(saved_out);
    ::close(saved_err);
    c.out = drain(out);
    c.err = drain(err);
    return c;
}

// Hooks are process-wide; one is registered and reports to the test at hand.
std::vector<std::string>* journal = nullptr;

struct Sequence : testing::Test {
    std::vector<std::string> events;
    Root root;
    void SetUp() override {
        static bool registered = false;
        if (!registered) {
            cli::on_initialize([] { if (journal) journal->push_back("hook"); });
            cli::on_initialize([] { if (journal) journal->push_back("second hook"); });
            registered = true;
        }
        journal = &events;
        root.cmd.run = [this](cli::Command& cmd, const Words& args) {
            std::string e = "run " + cmd.use + " " + root.config + "|" + root.tmpl;
            for (const auto& a : args) e += " " + a;
            events.push_back(e);
        };
    }
    void TearDown() override { journal = nullptr; }
};

TEST_F(Sequence, OrdinaryRunAppliesOptionsThenHooksThenRun) {
    auto c = run_captured(root.cmd, {"x", "--config", "a", "-t", "b", "--config=c", "--", "-h"});
    EXPECT_EQ(c.result, std::nullopt);
    // The second --config wins over the first, giving "c", and "-h" after "--" is an ordinary
    // word, so no help is printed. Both hooks come before the run, in the order they were
    // registered.
    EXPECT_EQ(events, (Words{"hook", "second hook", "run divovo-cli c|b x -h"}));
    EXPECT_EQ(c.out, "");
    EXPECT_EQ(c.err, "");
}

TEST_F(Sequence, ParseErrorReportsAndRunsNothing) {
    auto c = run_captured(root.cmd, {"--help", "--bogus"});
    EXPECT_EQ(c.result, "unknown flag: --bogus");
    EXPECT_EQ(events, Words{});
    EXPECT_EQ(c.out, "");
    // The usage goes to standard error after the message and is followed by one more line break.
    // --help stood first but has no effect, and the hooks have not run either.
    EXPECT_EQ(c.err, "Error: unknown flag: --bogus\n" + kRootUsage + "\n");
}

TEST_F(Sequence, HelpWritesHelpAndRunsNothing) {
    for (const Words& args : {Words{"-h"}, Words{"--config", "x", "--help"}, Words{"-t", "f", "-h", "pos"}}) {
        Root fresh;
        // The copied function still writes to this fixture's events, so a run started by mistake
        // would show in the check after the loop.
        fresh.cmd.run = root.cmd.run;
        auto c = run_captured(fresh.cmd, args);
        EXPECT_EQ(c.result, std::nullopt);
        EXPECT_EQ(c.out, "Line one.\nLine two.\n\nLine four.\nLine five.\nLine six.\n\n" + kRootUsage);
        EXPECT_EQ(c.err, "");
    }
    EXPECT_EQ(events, Words{});
}

TEST_F(Sequence, RequestRunsHooksBeforeItsArgumentCheck) {
    auto c = run_captured(root.cmd, {"__complete"});
    EXPECT_EQ(c.result, "requires at least 1 arg(s), only received 0");
    EXPECT_EQ(events, (Words{"hook", "second hook"}));
    EXPECT_TRUE(c.err.starts_with("Error: requires at least 1 arg(s), only received 0\nUsage:\n"
                                  "  divovo-cli __complete [command-line]\n"));
    EXPECT_TRUE(c.err.ends_with("for stdin\n\n"));
}

TEST_F(Sequence, RequestAnswersAfterHooks) {
    auto c = run_captured(root.cmd, {"--config", "c.yaml", "__complete", "-"});
    EXPECT_EQ(c.result, std::nullopt);
    EXPECT_EQ(events, (Words{"hook", "second hook"}));
    // --config is missing from the candidates because it was already given ahead of the request
    // name. Its value is not written to the root, as the last check shows.
    EXPECT_EQ(c.out, kTemplateDesc + kTDesc + ":4\n");
    EXPECT_EQ(c.err, "Completion ended with directive: ShellCompDirectiveNoFileComp\n");
    EXPECT_EQ(root.config, "");
}

// A run keeps its state to itself: the same record runs the same way again.
TEST_F(Sequence, RunLeavesTheRecordAsDeclared) {
    for (const Words& args : {Words{"-h"}, Words{"__complete", "-"}, Words{"__complete"}}) {
        auto first = run_captured(root.cmd, args);
        auto again = run_captured(root.cmd, args);
        EXPECT_EQ(again.result, first.result) << testing::PrintToString(args);
        EXPECT_EQ(again.out, first.out) << testing::PrintToString(args);
        EXPECT_EQ(again.err, first.err) << testing::PrintToString(args);
    }
    EXPECT_EQ(root.cmd.persistent.options().size(), 2u);
    run_captured(root.cmd, {"-t", "x"});
    EXPECT_EQ(events.back(), "run divovo-cli |x");
}

TEST_F(Sequence, ScanDecidesWhetherARequestIsMeant) {
    // A run is a request when the first command word is exactly one of the two request names. "x"
    // in front makes x the first word, "--" ends the scan, and -t takes the name as its value. The
    // unknown group "-ht" takes no word, so the name after it still counts. Other case, a
    // shortened name or an added "=" does not match.
    struct {
        Words args;
        bool request;
    } cases[] = {
        {{"__complete", ""}, true},
        {{"__completeNoDesc", ""}, true},
        {{"-ht", "__complete", ""}, true},
        {{"x", "__complete", ""}, false},
        {{"--", "__complete", ""}, false},
        {{"-t", "__complete", ""}, false},
        {{"__Complete", ""}, false},
        {{"__comp", ""}, false},
        {{"__complete=", ""}, false},
    };
    for (const auto& c : cases) {
        Root fresh;
        bool ran_root = false;
        fresh.cmd.run = [&](cli::Command&, const Words&) { ran_root = true; };
        auto got = run_captured(fresh.cmd, c.args);
        EXPECT_EQ(!ran_root, c.request) << testing::PrintToString(c.args);
        // Tells the two outcomes apart a second way: each row must either run the root or end with
        // this message on standard error, never both.
        EXPECT_EQ(got.err.find("Completion ended") != std::string::npos, c.request)
            << testing::PrintToString(c.args) << got.err;
    }
}

}  // namespace
