// Help, usage and error texts, built from the command record and its options.
#include <algorithm>
#include <string>

#include "cli/cli.hpp"
#include "printing/printing.hpp"

namespace cli {

namespace {

// White space beyond ASCII, UTF-8 encoded: U+0085, U+00A0, U+1680,
// U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000.
constexpr std::string_view kWideSpaces[] = {
    "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81",
    "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86",
    "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8",
    "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80",
};

bool is_ascii_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Gives the byte length of one space character at the end, or 0, which ends the trimming loops.
// Wide spaces are matched as whole sequences, so that trimming never cuts a UTF-8 character in
// half.
std::size_t space_at_end(std::string_view s) {
    if (!s.empty() && is_ascii_space(s.back())) return 1;
    for (std::string_view w : kWideSpaces)
        if (s.ends_with(w)) return w.size();
    return 0;
}

std::size_t space_at_start(std::string_view s) {
    if (!s.empty() && is_ascii_space(s.front())) return 1;
    for (std::string_view w : kWideSpaces)
        if (s.starts_with(w)) return w.size();
    return 0;
}

// Compares bytes, so upper-case names sort before lower-case ones.
void sort_by_name(std::vector<const Option*>& v) {
    std::sort(v.begin(), v.end(), [](const Option* a, const Option* b) { return a->name < b->name; });
}

bool contains_name(const std::vector<const Option*>& v, std::string_view name) {
    return std::any_of(v.begin(), v.end(), [&](const Option* o) { return o->name == name; });
}

// The name a usage text gives its value between back quotes, and the usage
// text without those quotes.
struct ShownUsage {
    std::string value_name;
    std::string usage;
};

// "write to `file` now" gives the value name "file" and the text "write to file now". Only the
// first pair of quotes counts. Without a pair the text stays as it is, and the name falls back to
// "string" for a text option or to nothing for a boolean one.
ShownUsage shown_usage(const Option& o) {
    std::size_t open = o.usage.find('`');
    if (open != std::string::npos) {
        std::size_t close = o.usage.find('`', open + 1);
        if (close != std::string::npos) {
            std::string name = o.usage.substr(open + 1, close - open - 1);
            return {name, o.usage.substr(0, open) + name + o.usage.substr(close + 1)};
        }
    }
    return {o.kind == Option::Kind::String ? "string" : "", o.usage};
}

// The ancestors' names go before the command's whole name line, not just its name. "[flags]" is
// added only if there are options to list and the name line does not already place it.
std::string use_line(const Command& cmd) {
    std::string line = cmd.parent ? cmd.parent->command_path() + " " + cmd.use : cmd.use;
    bool has_options = !local_options(cmd).empty() || !inherited_options(cmd).empty();
    if (cmd.flags_in_use_line && has_options && line.find("[flags]") == std::string::npos)
        line += " [flags]";
    return line;
}

}  // namespace

std::string_view trim_right_space(std::string_view s) {
    while (std::size_t n = space_at_end(s)) s.remove_suffix(n);
    return s;
}

std::string_view trim_space(std::string_view s) {
    while (std::size_t n = space_at_start(s)) s.remove_prefix(n);
    return trim_right_space(s);
}

std::vector<const Option*> local_options(const Command& cmd) {
    std::vector<const Option*> v;
    // The own set comes first, so it wins over a persistent option of the same name. Once
    // parsing_set has merged the two, the same record sits in both sets and must be listed once.
    for (const OptionSet* set : {&cmd.own, &cmd.persistent})
        for (const auto& o : set->options())
            if (!contains_name(v, o->name)) v.push_back(o.get());
    sort_by_name(v);
    return v;
}

std::vector<const Option*> inherited_options(const Command& cmd) {
    std::vector<const Option*> local = local_options(cmd);
    std::vector<const Option*> v;
    // Walks from the nearest ancestor to the root, so when two ancestors declare the same name the
    // nearer one is listed.
    for (const Command* up = cmd.parent; up; up = up->parent)
        for (const auto& o : up->persistent.options())
            if (!contains_name(local, o->name) && !contains_name(v, o->name)) v.push_back(o.get());
    sort_by_name(v);
    return v;
}

std::string option_block(std::vector<const Option*> options) {
    sort_by_name(options);
    struct Line {
        std::string left;
        std::string usage;
        const Option* option;
    };
    std::vector<Line> lines;
    std::size_t width = 0;
    for (const Option* o : options) {
        // Six blanks take the place of "  -o, ", which keeps the long names in one column whether
        // or not there is a shorthand.
        std::string left = o->shorthand.empty() ? "      --" + o->name
                                                : "  -" + o->shorthand + ", --" + o->name;
        ShownUsage shown = shown_usage(*o);
        if (!shown.value_name.empty()) left += " " + shown.value_name;
        // The width is known only after all the left parts are built, hence the two passes over
        // the options. It counts bytes.
        width = std::max(width, left.size());
        lines.push_back({std::move(left), std::move(shown.usage), o});
    }
    const std::string indent(width + 3, ' ');
    std::string block;
    for (const Line& l : lines) {
        block += l.left;
        // The usage column starts three blanks after the longest left part. With "  -o, --output
        // file" (19) as the longest, it starts after 22 characters, so "      --verbose" (15) gets
        // 7 blanks.
        block.append(width + 3 - l.left.size(), ' ');
        for (char c : l.usage) {
            block += c;
            // Later lines of a usage text are moved to the same column as its first line.
            if (c == '\n') block += indent;
        }
        // A zero default is not mentioned. Others appear quoted for a text option, as in (default
        // "json"), and bare for a boolean one, as in (default true).
        if (!l.option->is_zero_default()) {
            block += " (default ";
            block += l.option->kind == Option::Kind::String ? printing::quote(l.option->default_text)
                                                            : l.option->default_text;
            block += ")";
        }
        block += '\n';
    }
    return block;
}

// Each section brings its own blank line in front and is left out when it has nothing to show, so
// the parts join without gaps.
std::string usage_text(const Command& cmd) {
    std::string s = "Usage:";
    if (cmd.run) s += "\n  " + use_line(cmd);
    if (!cmd.aliases.empty()) {
        s += "\n\nAliases:\n  " + cmd.name();
        for (const std::string& a : cmd.aliases) s += ", " + a;
    }
    // The block's last line break is trimmed because the next section or the end adds its own. The
    // trimmed view points into a temporary string, so it has to be copied within the same
    // statement.
    if (auto local = local_options(cmd); !local.empty())
        s += "\n\nFlags:\n" + std::string(trim_right_space(option_block(local)));
    if (auto inherited = inherited_options(cmd); !inherited.empty())
        s += "\n\nGlobal Flags:\n" + std::string(trim_right_space(option_block(inherited)));
    s += "\n";
    return s;
}

std::string help_text(const Command& cmd) {
    std::string s;
    // The short description stands in only when there is no long one.
    const std::string& desc = cmd.long_desc.empty() ? cmd.short_desc : cmd.long_desc;
    if (!desc.empty()) {
        s += trim_right_space(desc);
        s += "\n\n";
    }
    // A command with neither an action nor subcommands gets its description alone.
    if (cmd.run || !cmd.subcommands.empty()) s += usage_text(cmd);
    return s;
}

std::string error_line(std::string_view message) {
    return "Error: " + std::string(message) + "\n";
}

}  // namespace cli
