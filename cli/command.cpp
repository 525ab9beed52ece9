// Command records and the run sequence of one invocation.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "cli/cli.hpp"

namespace cli {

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

// The option stores through the address of cmd.help, so the command must not move from here on. A
// command that already declares help keeps its own option.
void add_help_option(Command& cmd) {
    if (cmd.own.lookup("help")) return;
    cmd.own.add_bool(&cmd.help, "help", "h", false, "help for " + cmd.name());
}

void report_error(const Command& cmd, const std::string& message) {
    // Write failures here change nothing: the caller still reports the error.
    sys::err().write(error_line(message));
    sys::err().write(usage_text(cmd) + "\n");
}

void write_help(const Command& cmd) {
    // Cleared first so that a value left by an earlier call is not reported; if it is still zero
    // after the failure, the text says "short write".
    errno = 0;
    if (sys::out().write(help_text(cmd))) return;
    int e = errno;
    sys::err().write("write /dev/stdout: " + std::string(e ? std::strerror(e) : "short write") + "\n");
}

// Keeps the request command attached to the root only while the run needs it.
class Attachment {
public:
    Attachment(Command& parent, Command& child) : parent_(parent), child_(child) {
        child_.parent = &parent_;
        parent_.subcommands.push_back(&child_);
    }
    ~Attachment() { detach(); }
    Attachment(const Attachment&) = delete;
    Attachment& operator=(const Attachment&) = delete;

    void detach() {
        auto& subs = parent_.subcommands;
        subs.erase(std::remove(subs.begin(), subs.end(), &child_), subs.end());
    }

private:
    Command& parent_;
    Command& child_;
};

}  // namespace

std::string Command::name() const { return use.substr(0, use.find(' ')); }

std::string Command::command_path() const {
    return parent ? parent->command_path() + " " + name() : name();
}

bool Command::has_name(std::string_view word) const {
    return name() == word || std::find(aliases.begin(), aliases.end(), word) != aliases.end();
}

OptionSet parsing_set(const Command& cmd) {
    OptionSet set = cmd.own;
    for (const auto& o : cmd.persistent.options())
        if (!set.lookup(o->name)) set.add(o);
    return set;
}

void on_initialize(std::function<void()> hook) { hooks().push_back(std::move(hook)); }

std::optional<std::string> execute(Command& root, std::span<const std::string> args) {
    root.own = parsing_set(root);

    Command request = make_request_command();
    Attachment attached(root, request);
    Command* cmd = &root;
    std::vector<std::string> words(args.begin(), args.end());
    if (auto found = command_words(root.own, words); !found.empty()) {
        // Only the first command word selects the request; the same word later on the line stays
        // an ordinary argument.
        if (found.front() == kRequestWord || found.front() == kRequestWordNoDesc) {
            cmd = &request;
            request.called_as = found.front();
            words.erase(std::find(words.begin(), words.end(), found.front()));
        }
    }
    // Has to come before any help text: help_text adds the usage part for a command with
    // subcommands, and the hidden one would count.
    if (cmd == &root) attached.detach();

    add_help_option(*cmd);
    std::vector<std::string> positional;
    if (cmd->parse_options) {
        auto parsed = parse(cmd->own, words);
        if (!parsed) {
            report_error(*cmd, parsed.error().message);
            return parsed.error().message;
        }
        apply(*parsed);
        positional = std::move(parsed->positional);
    } else {
        positional = std::move(words);
    }
    if (cmd->help) {
        write_help(*cmd);
        return std::nullopt;
    }

    for (const auto& hook : hooks()) hook();

    if (positional.size() < cmd->min_args) {
        std::string message = "requires at least " + std::to_string(cmd->min_args) +
                              " arg(s), only received " + std::to_string(positional.size());
        report_error(*cmd, message);
        return message;
    }
    if (cmd->run) cmd->run(*cmd, positional);
    return std::nullopt;
}

}  // namespace cli
