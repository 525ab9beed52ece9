// The hidden completion request: a shell's completion script runs the tool
// with a request word and the words typed so far, and reads the candidates.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <string>

#include "cli/internal.hpp"

namespace cli::detail {

namespace {

// A request goes from RequestCommand's run action through answer_request to complete(), which
// builds an Answer without writing anything; answer_lines() then turns it into output lines. The
// last word is the one being completed, and the words before it pick the command and show which
// options are already given. Only option names are offered as candidates. A failed request still
// yields an Answer, so the shell gets its directive line either way.
std::string word_list(std::span<const std::string> words) {
    std::string s = "[";
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (i) s += ' ';
        s += words[i];
    }
    return s + "]";
}

std::string_view without_leading_dashes(std::string_view s) {
    while (s.starts_with('-')) s.remove_prefix(1);
    return s;
}

// A typed word that names an option whose value may follow.
bool is_option_word(std::string_view w) {
    return (w.size() >= 3 && w[1] == '-') || (w.size() >= 2 && w[0] == '-' && w[1] != '-');
}

// Both forms of an option are tested on their own: the prefix "-" matches the long and the letter
// form, while "--" leaves out the letter form. Options in given are skipped by address, which
// works because option sets share their records.
void offer_names(const CommandState& cmd, std::string_view prefix, const std::set<const Option*>& given,
                 std::vector<std::string>& out) {
    for (const auto& group : {inherited_options(cmd), local_options(cmd)}) {
        for (const Option* o : group) {
            if (given.count(o)) continue;
            std::string long_form = "--" + o->name;
            if (long_form.starts_with(prefix)) out.push_back(long_form + "\t" + o->usage);
            if (!o->shorthand.empty()) {
                std::string letter_form = "-" + o->shorthand;
                if (letter_form.starts_with(prefix)) out.push_back(letter_form + "\t" + o->usage);
            }
        }
    }
}

// Takes the answer by value and keeps its descriptions setting, but drops candidates and
// directive; the shell then reads just ":0".
Answer failed(Answer a, std::string reason) {
    a.candidates.clear();
    a.directive = kDirectiveDefault;
    a.error = std::move(reason);
    return a;
}

// Appends the line to the debug file, when one is named, before it goes to
// standard error; a file that cannot be opened is passed over.
void write_error_line(const std::string& reason) {
    // exact text: do not reword
    const std::string line = "[Debug] [Error] " + reason + "\n";
    // Stays -1 when the variable is unset or empty or the open fails; both later uses test for
    // that.
    int fd = -1;
    if (auto path = sys::getenv("BASH_COMP_DEBUG_FILE"); path && !path->empty())
        fd = ::open(std::string(*path).c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0) sys::write_all(fd, line);
    sys::err().write(line);
    if (fd >= 0) ::close(fd);
}

void answer_request(const CommandState& request, const std::vector<std::string>& words) {
    Answer a = complete(request, request.called_as, words);
    if (a.error) write_error_line(*a.error);
    for (const std::string& line : answer_lines(a)) sys::out().write(line);
    // exact text: do not reword
    sys::err().write("Completion ended with directive: " + directive_names(a.directive) + "\n");
}

}  // namespace

std::string directive_names(unsigned directive) {
    // exact text: do not reword (a shell's completion script may read them)
    static constexpr std::pair<unsigned, std::string_view> names[] = {
        {kDirectiveError, "ShellCompDirectiveError"},
        {kDirectiveNoSpace, "ShellCompDirectiveNoSpace"},
        {kDirectiveNoFileComp, "ShellCompDirectiveNoFileComp"},
        {kDirectiveFilterFileExt, "ShellCompDirectiveFilterFileExt"},
        {kDirectiveFilterDirs, "ShellCompDirectiveFilterDirs"},
    };
    std::string s;
    for (const auto& [bit, name] : names) {
        // Bits combine: 6 gives "ShellCompDirectiveNoSpace, ShellCompDirectiveNoFileComp". 0, or a
        // bit outside the table such as 32, leaves the text empty and falls to the default's name.
        if (!(directive & bit)) continue;
        if (!s.empty()) s += ", ";
        s += name;
    }
    return s.empty() ? "ShellCompDirectiveDefault" : s;
}

// state_ keeps a reference to command_, so command_ must stay declared first. Option parsing is
// off because the words to complete, dashes included, must reach the action unchanged; min_args
// makes execute() reject a request without words.
RequestCommand::RequestCommand(CommandState& root)
    : command_{
          // exact text: do not reword (the use line shows it)
          .use = std::string(kRequestWord) + " [command-line]",
          .short_desc = "Answers a shell with the completion choices for a command line",
          .long_desc = "Answers a shell's completion script with the words that may follow\n"
                       "the given command line, and a directive for the shell.",
          .run = [this](Command&, const std::vector<std::string>& words) {
              answer_request(state_, words);
          },
          .persistent = {},
          .aliases = {std::string(kRequestWordNoDesc)},
          .parse_options = false,
          .options_in_use_line = false,
          .min_args = 1,
      },
      state_(command_),
      root_(root) {
    state_.parent = &root_;
    // The root now holds a bare pointer into this object, so the root must outlive it and detach()
    // must run before it dies.
    root_.subcommands.push_back(&state_);
}

// May be repeated: after execute() has detached the request, the destructor calls this again and
// finds nothing to remove.
void RequestCommand::detach() {
    auto& subs = root_.subcommands;
    subs.erase(std::remove(subs.begin(), subs.end(), &state_), subs.end());
}

// The reasons of a failed request are exact texts: do not reword them.
Answer complete(const CommandState& request, std::string_view called_as,
                std::span<const std::string> words) {
    Answer a;
    a.descriptions = called_as != kRequestWordNoDesc;
    if (words.empty() || !request.parent) return a;
    const CommandState& root = *request.parent;
    const OptionSet& options = root.options;
    std::string_view to_complete = words.back();
    std::vector<std::string> typed(words.begin(), words.end() - 1);

    const CommandState* target = &root;
    if (auto found = command_words(options, typed); !found.empty()) {
        target = find_subcommand(root, found.front());
        if (!target) return failed(a, "Unable to find a command for arguments: " + word_list(typed));
        a.descriptions = found.front() != kRequestWordNoDesc;
    }

    // "--co" asks for names; "--config=a" already has its name and asks for a value, so it is
    // split below into "config" and "a".
    const bool names_wanted = to_complete.starts_with('-') && to_complete.find('=') == std::string_view::npos;
    std::set<const Option*> given;
    if (target == &root) {
        std::string_view name;
        if (!names_wanted && to_complete.starts_with('-')) {
            std::size_t eq = to_complete.find('=');
            name = without_leading_dashes(to_complete.substr(0, eq));
            to_complete = to_complete.substr(eq + 1);
        }
        // Owns the text, because name is only a view and pop_back() destroys the word it was cut
        // from.
        std::string from_typed;
        if (!names_wanted && name.empty() && !typed.empty()) {
            const std::string& last = typed.back();
            if (last.find('=') == std::string::npos && is_option_word(last)) {
                from_typed = without_leading_dashes(last);
                name = from_typed;
                // This option still waits for the value being completed, so parse() must not see
                // it without one.
                typed.pop_back();
            }
        }
        if (!name.empty()) {
            // Length alone decides: one character is looked up as a letter, even after two dashes,
            // and anything longer as a long name.
            const Option* o = name.size() == 1 ? options.lookup_shorthand(name[0]) : options.lookup(name);
            if (!o)
                return failed(a, "Subcommand '" + root.name() + "' does not support flag '" +
                                     std::string(name) + "'");
        }
        // parse() stores nothing into the option targets, so this only checks the typed words and
        // collects the options they use.
        auto parsed = parse(options, typed);
        if (!parsed)
            return failed(a, "Error while parsing flags from args " + word_list(typed) + ": " +
                                 parsed.error().message);
        for (const Setting& s : parsed->settings) given.insert(s.option);
    }

    if (names_wanted) {
        offer_names(*target, to_complete, given, a.candidates);
        a.directive = kDirectiveNoFileComp;
    }
    return a;
}

std::vector<std::string> answer_lines(const Answer& answer) {
    std::vector<std::string> lines;
    for (std::string_view c : answer.candidates) {
        if (!answer.descriptions) c = c.substr(0, c.find('\t'));
        // A candidate must fit on one line, so a longer usage text is cut at its first line break.
        c = trim_space(c.substr(0, c.find('\n')));
        lines.push_back(std::string(c) + "\n");
    }
    std::string directive_line = ":";
    directive_line += std::to_string(answer.directive);
    directive_line += '\n';
    lines.push_back(std::move(directive_line));
    return lines;
}

}  // namespace cli::detail
