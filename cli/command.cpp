// The state of a command in one run, and the run sequence of one command line.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "cli/internal.hpp"

namespace cli {

namespace detail {

CommandState::CommandState(Command& declared) : command(declared) {
    for (const auto& o : command.persistent.options())
        if (!options.lookup(o->name)) options.add(o);
}

std::string CommandState::name() const { return command.use.substr(0, command.use.find(' ')); }

std::string CommandState::command_path() const {
    return parent ? parent->command_path() + " " + name() : name();
}

bool CommandState::has_name(std::string_view word) const {
    const auto& aliases = command.aliases;
    return name() == word || std::find(aliases.begin(), aliases.end(), word) != aliases.end();
}

void add_help_option(CommandState& cmd) {
    if (cmd.options.lookup(kHelpName)) return;
    // exact text: do not reword (the help text shows the usage text)
    cmd.options.add_bool(&cmd.help, std::string(kHelpName), std::string(kHelpLetter), false,
                         "help for " + cmd.name());
}

CommandState* find_subcommand(const CommandState& cmd, std::string_view word) {
    for (CommandState* sub : cmd.subcommands)
        if (sub->has_name(word)) return sub;
    return nullptr;
}

}  // namespace detail

namespace {

// Carries one invocation from the raw words to the run action. execute merges the root's options,
// scans for a request word that selects the hidden completion command, and parses the words unless
// that command takes them raw. Then it either writes help and stops, or runs the start-up hooks,
// the argument count check and the action, in that order. Hooks sit in one static list, so
// on_initialize has to be called before execute reaches them. Parse and argument count errors are
// reported with the usage text and also returned.
std::vector<std::function<void()>>& hooks() {
    static std::vector<std::function<void()>> list;
    return list;
}

void report_error(const detail::CommandState& cmd, const std::string& message) {
    // Write failures here change nothing: the caller still reports the error.
    sys::err().write(detail::error_line(message));
    sys::err().write(detail::usage_text(cmd) + "\n");
}

void write_help(const detail::CommandState& cmd) {
    errno = 0;
    if (sys::out().write(detail::help_text(cmd))) return;
    int e = errno;
    // exact text: do not reword
    sys::err().write("write /dev/stdout: " + std::string(e ? std::strerror(e) : "short write") + "\n");
}

}  // namespace

void on_initialize(std::function<void()> hook) { hooks().push_back(std::move(hook)); }

std::optional<std::string> execute(Command& root_command, std::span<const std::string> args) {
    detail::CommandState root(root_command);
    detail::RequestCommand request(root);

    // The first command word picks the command that runs; the request
    // command stays attached only when it is picked.
    detail::CommandState* cmd = &root;
    std::vector<std::string> words(args.begin(), args.end());
    if (auto found = detail::command_words(root.options, words); !found.empty()) {
        if (detail::CommandState* sub = detail::find_subcommand(root, found.front())) {
            cmd = sub;
            cmd->called_as = found.front();
            words.erase(std::find(words.begin(), words.end(), found.front()));
        }
    }
    if (cmd == &root) request.detach();

    detail::add_help_option(*cmd);
    std::vector<std::string> positional;
    if (cmd->command.parse_options) {
        auto parsed = detail::parse(cmd->options, words);
        if (!parsed) {
            report_error(*cmd, parsed.error().message);
            return parsed.error().message;
        }
        detail::apply(*parsed);
        positional = std::move(parsed->positional);
    } else {
        positional = std::move(words);
    }
    if (cmd->help) {
        write_help(*cmd);
        return std::nullopt;
    }

    for (const auto& hook : hooks()) hook();

    if (positional.size() < cmd->command.min_args) {
        // exact text: do not reword
        std::string message = "requires at least " + std::to_string(cmd->command.min_args) +
                              " arg(s), only received " + std::to_string(positional.size());
        report_error(*cmd, message);
        return message;
    }
    if (cmd->command.run) cmd->command.run(cmd->command, positional);
    return std::nullopt;
}

}  // namespace cli
