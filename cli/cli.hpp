// The command framework: command records, option sets, the command-word scan,
// the option parser, help/usage/error texts and the completion request.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "sys/sys.hpp"

namespace cli {

struct Command;

using RunAction = std::function<void(Command& cmd, const std::vector<std::string>& args)>;

// ---- options --------------------------------------------------------------

struct Option {
    enum class Kind { String, Bool };

    std::string name;       // long name, matched byte for byte
    std::string shorthand;  // empty or one byte
    std::string usage;
    Kind kind = Kind::String;
    std::string default_text;            // the default as text: "" or "false" for zero values
    std::optional<std::string> implied;  // the value when given without one
    std::string* string_target = nullptr;
    bool* bool_target = nullptr;

    bool is_zero_default() const;
};

// An ordered set of options. Sets share option records, so that a persistent
// option added to a command's own set is one option with one value.
class OptionSet {
public:
    // Declares a text option; the target takes the default at once.
    void add_string(std::string* target, std::string name, std::string shorthand,
                    std::string default_value, std::string usage);
    // Declares a boolean option with the implied value "true".
    void add_bool(bool* target, std::string name, std::string shorthand, bool default_value,
                  std::string usage);
    // Adds an option record another set holds.
    void add(std::shared_ptr<Option> option);

    const Option* lookup(std::string_view name) const;
    const Option* lookup_shorthand(char letter) const;

    // In declaration order.
    const std::vector<std::shared_ptr<Option>>& options() const { return options_; }
    bool empty() const { return options_.empty(); }

private:
    std::vector<std::shared_ptr<Option>> options_;
};

// The boolean value texts; nullopt for any other text.
std::optional<bool> parse_bool(std::string_view text);

// ---- the parser and the command-word scan ------------------------------------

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
inline constexpr std::string_view kHelpRequested = "help requested";

// The words that may name a command, in order. Words that an option without
// an implied value would take as its value are passed over.
std::vector<std::string> command_words(const OptionSet& set, std::span<const std::string> words);

// ---- commands -------------------------------------------------------------

struct Command {
    std::string use;  // name line
    std::string short_desc;
    std::string long_desc;
    RunAction run;

    OptionSet persistent;  // options this command and its subcommands accept

    // Bookkeeping of the framework during a run.
    OptionSet own = {};  // the command's own options: merged persistent ones and help
    std::vector<std::string> aliases = {};
    bool parse_options = true;          // off: the words reach the run action unchanged
    bool flags_in_use_line = true;      // off: no "[flags]" appended to the use line
    std::size_t min_args = 0;           // check on positional arguments
    Command* parent = nullptr;
    std::vector<Command*> subcommands = {};
    std::string called_as = {};         // the word that selected this command
    bool help = false;                  // the help option's value

    OptionSet& persistent_flags() { return persistent; }
    OptionSet& flags() { return own; }

    std::string name() const;          // the name line up to its first blank
    std::string command_path() const;  // ancestors' names and its own, blank-separated
    bool has_name(std::string_view word) const;  // its name or one of its aliases
};

// Options of the command itself (its own and persistent ones) and options of
// its ancestors' persistent sets that it does not declare itself; both sorted
// by long name.
std::vector<const Option*> local_options(const Command& cmd);
std::vector<const Option*> inherited_options(const Command& cmd);

// The set the command's words are parsed against: its own options and the
// persistent ones it does not hold yet.
OptionSet parsing_set(const Command& cmd);

// Appends a start-up hook; hooks run in registration order.
void on_initialize(std::function<void()> hook);

// Runs the command with the process arguments after the program name.
// Writes help, the error report and completion answers itself; returns the
// error's text when the run failed (the caller prints it and exits 1).
std::optional<std::string> execute(Command& root, std::span<const std::string> args);

// ---- texts ----------------------------------------------------------------

// One line per option: left part, padding to the usage column, usage text.
std::string option_block(std::vector<const Option*> options);
std::string usage_text(const Command& cmd);
std::string help_text(const Command& cmd);
// The first piece of the error report.
std::string error_line(std::string_view message);

std::string_view trim_right_space(std::string_view s);
std::string_view trim_space(std::string_view s);

// ---- the completion request --------------------------------------------------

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

// The hidden request command, to be attached to root for the run.
Command make_request_command();

struct Answer {
    std::vector<std::string> candidates;  // each "form\tusage text"
    unsigned directive = kDirectiveDefault;
    std::optional<std::string> error;     // the reason, when the request failed
    bool descriptions = true;
};

// Answers a request with its words (at least one): the candidates for the
// last word after the others. called_as is the request word that selected it.
Answer complete(const Command& request, std::string_view called_as,
                std::span<const std::string> words);

// The lines of an answer on standard output, one string per write.
std::vector<std::string> answer_lines(const Answer& answer);

}  // namespace cli
