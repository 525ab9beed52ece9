// The command framework: command records, option sets, the command-word scan,
// the option parser, help/usage/error texts and the completion request.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace cli {

struct Command;

using RunAction = std::function<void(Command& cmd, const std::vector<std::string>& args)>;

// An option set as the tool declares into it. The framework keeps its own
// records behind it.
class OptionSet {
public:
    // Declares a text option; the target takes the default at once.
    void add_string(std::string* target, std::string name, std::string shorthand,
                    std::string default_value, std::string usage);

    struct StringOption {
        std::string* target;
        std::string name, shorthand, default_value, usage;
    };
    const std::vector<StringOption>& options() const { return options_; }

private:
    std::vector<StringOption> options_;
};

struct Command {
    std::string use;         // name line
    std::string short_desc;
    std::string long_desc;
    RunAction run;

    OptionSet persistent;  // options this command and its subcommands accept

    OptionSet& persistent_flags() { return persistent; }
};

// Appends a start-up hook; hooks run in registration order.
void on_initialize(std::function<void()> hook);

// Runs the command with the process arguments after the program name.
// Writes help, the error report and completion answers itself; returns the
// error's text when the run failed (the caller prints it and exits 1).
std::optional<std::string> execute(Command& root, std::span<const std::string> args);

}  // namespace cli
