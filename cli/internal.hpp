// The framework's pieces, shared by its source files, its unit tests and its
// fuzz target; other components use cli.hpp only.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cli/cli.hpp"
#include "sys/sys.hpp"

namespace cli::detail {

// ---- a command in one run (command.cpp) --------------------------------------

// A command as one run holds it. execute builds one for each command of the
// run and owns them; the declared record is only read.
struct CommandState {
    // Its own options start as the persistent ones it declares.
    explicit CommandState(Command& declared);
    CommandState(const CommandState&) = delete;  // options point at `help`
    CommandState& operator=(const CommandState&) = delete;

    Command& command;
    OptionSet options;                       // its own options, help included once added
    bool help = false;                       // the help option's value
    std::string called_as;                   // the word that selected this command
    CommandState* parent = nullptr;
    std::vector<CommandState*> subcommands;  // attached for this run

    std::string name() const;          // the name line up to its first blank
    std::string command_path() const;  // ancestors' names and its own, blank-separated
    bool has_name(std::string_view word) const;  // its name or one of its aliases
};

// The help option's names: the framework declares it under them, and the
// parser knows them even where it is not declared (kHelpRequested).
inline constexpr std::string_view kHelpName = "help";
inline constexpr std::string_view kHelpLetter = "h";

// Declares the help option on the command about to be executed, unless it
// already has an option named help.
void add_help_option(CommandState& cmd);

// The attached subcommand that the word names; nullptr when none.
CommandState* find_subcommand(const CommandState& cmd, std::string_view word);

// ---- options and the parser (options.cpp) -----------------------------------

// "-t, --template", or "--config" for an option without a one-letter form.
std::string display_name(const Option& o);

struct Setting {
    const Option* option;
    std::string value;  // for a boolean option, one of the accepted texts
};

struct Parsed {
    std::vector<Setting> settings;        // in command-line order
    std::vector<std::string> positional;  // neither options nor option values
};

// Reads the words left to right against the set; the first error is the
// result. Writes nothing and stores nothing: see apply().
sys::Result<Parsed> parse(const OptionSet& set, std::span<const std::string> words);

// Stores each setting into its option's target; a later setting overwrites.
void apply(const Parsed& parsed);

// The text of the parser's error for an undeclared -h or --help.
// exact text: do not reword
inline constexpr std::string_view kHelpRequested = "help requested";

// ---- the command-word scan (scan.cpp) ---------------------------------------

// The words that may name a command, in order. Words that an option without
// an implied value would take as its value are passed over.
std::vector<std::string> command_words(const OptionSet& set, std::span<const std::string> words);

// ---- help, usage and error texts (usage.cpp) --------------------------------

// The command's own options, and its ancestors' persistent options that it
// does not declare itself; each sorted by long name.
std::vector<const Option*> local_options(const CommandState& cmd);
std::vector<const Option*> inherited_options(const CommandState& cmd);

// One line per option: left part, padding to the usage column, usage text.
std::string option_block(std::vector<const Option*> options);
std::string usage_text(const CommandState& cmd);
std::string help_text(const CommandState& cmd);
// The first piece of the error report.
std::string error_line(std::string_view message);

// White space as text::is_space has it, over UTF-8.
std::string_view trim_right_space(std::string_view s);
std::string_view trim_space(std::string_view s);

// ---- the completion request (complete.cpp) ----------------------------------

// exact text: do not reword (a shell's completion script sends these)
inline constexpr std::string_view kRequestWord = "__complete";
inline constexpr std::string_view kRequestWordNoDesc = "__completeNoDesc";

enum Directive : unsigned {
    kDirectiveDefault = 0,
    kDirectiveError = 1,
    kDirectiveNoSpace = 2,
    kDirectiveNoFileComp = 4,
    kDirectiveFilterFileExt = 8,
    kDirectiveFilterDirs = 16,
};

// "ShellCompDirectiveNoFileComp", names joined by ", ", or the default's name.
std::string directive_names(unsigned directive);

// The hidden request command of one run, attached to the root for as long as
// it lives or until detached; its run action answers the request.
class RequestCommand {
public:
    explicit RequestCommand(CommandState& root);
    ~RequestCommand() { detach(); }
    RequestCommand(const RequestCommand&) = delete;  // its action points at it
    RequestCommand& operator=(const RequestCommand&) = delete;

    CommandState& state() { return state_; }
    void detach();

private:
    Command command_;
    CommandState state_;
    CommandState& root_;
};

struct Answer {
    std::vector<std::string> candidates;  // each "form\tusage text"
    unsigned directive = kDirectiveDefault;
    std::optional<std::string> error;     // the reason, when the request failed
    bool descriptions = true;
};

// Answers a request with its words (at least one): the candidates for the
// last word after the others. called_as is the request word that selected it.
Answer complete(const CommandState& request, std::string_view called_as,
                std::span<const std::string> words);

// The lines of an answer on standard output, one string per write.
std::vector<std::string> answer_lines(const Answer& answer);

}  // namespace cli::detail
