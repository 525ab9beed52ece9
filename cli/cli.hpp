// The command framework as the tool uses it: a command record, option sets,
// the start-up hooks and the run of one command line.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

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

private:
    std::vector<std::shared_ptr<Option>> options_;
};

// ---- commands -------------------------------------------------------------

// What a command declares. A run never changes it: execute keeps the run's
// own state (merged option sets, the help value, attached commands) apart.
struct Command {
    std::string use;  // name line; the name is its first word
    std::string short_desc;
    std::string long_desc;
    RunAction run;
    OptionSet persistent;  // options this command and its subcommands accept

    // The tool's commands keep these defaults; the framework's hidden
    // completion request command sets them all.
    std::vector<std::string> aliases = {};
    bool parse_options = true;        // off: the words reach the run action unchanged
    bool options_in_use_line = true;  // off: no "[flags]" after the use line
    std::size_t min_args = 0;         // fewer positional words are an error
};

// Appends a start-up hook; hooks run in registration order.
void on_initialize(std::function<void()> hook);

// Runs the command with the process arguments after the program name.
// Writes help, the error report and completion answers itself; returns the
// error's text when the run failed (the caller prints it and exits 1).
std::optional<std::string> execute(Command& root, std::span<const std::string> args);

}  // namespace cli
