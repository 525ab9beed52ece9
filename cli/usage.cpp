// Help, usage and error texts, built from a command's state in the run and
// its options.
#include <algorithm>
#include <string>

#include "cli/internal.hpp"
#include "printing/printing.hpp"
#include "text/text.hpp"

namespace cli::detail {

namespace {

// Bytes of the white-space character that ends s; 0 when none.
std::size_t space_at_end(std::string_view s) {
    // The last character starts at the last byte that does not continue one.
    std::size_t start = s.size();
    // Steps back over UTF-8 continuation bytes (10xxxxxx), four bytes at most, as no character is
    // longer. For a text ending in E3 80 80 it stops at E3, three bytes from the end.
    while (start > 0) {
        --start;
        bool continues = (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80;
        if (!continues || s.size() - start == 4) break;
    }
    if (start == s.size()) return 0;
    text::Decoded last = text::decode(s, start);
    // The decoded character must reach exactly to the end of s; otherwise stray bytes follow it
    // and nothing is reported as space.
    return last.size == s.size() - start && text::is_space(last.rune) ? last.size : 0;
}

// Bytes of the white-space character that begins s; 0 when none.
std::size_t space_at_start(std::string_view s) {
    if (s.empty()) return 0;
    text::Decoded first = text::decode(s);
    return text::is_space(first.rune) ? first.size : 0;
}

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

// "read `file` first" gives the name "file" and the text "read file first". Without a closing
// quote the text stays as it is and the name comes from the option's kind.
ShownUsage shown_usage(const Option& o) {
    std::size_t open = o.usage.find('`');
    if (open != std::string::npos) {
        std::size_t close = o.usage.find('`', open + 1);
        if (close != std::string::npos) {
            std::string name = o.usage.substr(open + 1, close - open - 1);
            return {name, o.usage.substr(0, open) + name + o.usage.substr(close + 1)};
        }
    }
    // A boolean gets an empty name, which option_block leaves out of the left part.
    return {o.kind == Option::Kind::String ? "string" : "", o.usage};
}

std::string use_line(const CommandState& cmd) {
    const std::string& use = cmd.command.use;
    std::string line = cmd.parent ? cmd.parent->command_path() + " " + use : use;
    bool has_options = !local_options(cmd).empty() || !inherited_options(cmd).empty();
    // A use text that already holds "[flags]" keeps it where it stands and gets no second one.
    if (cmd.command.options_in_use_line && has_options && line.find("[flags]") == std::string::npos)
        line += " [flags]";
    return line;
}

}  // namespace

// The result is a view into s, so the text behind s must outlive it.
std::string_view trim_right_space(std::string_view s) {
    while (std::size_t n = space_at_end(s)) s.remove_suffix(n);
    return s;
}

std::string_view trim_space(std::string_view s) {
    while (std::size_t n = space_at_start(s)) s.remove_prefix(n);
    return trim_right_space(s);
}

std::vector<const Option*> local_options(const CommandState& cmd) {
    std::vector<const Option*> v;
    for (const auto& o : cmd.options.options()) v.push_back(o.get());
    sort_by_name(v);
    return v;
}

// Walks from the nearest parent upwards. A name that the command has itself, or that a nearer
// parent has given, hides the same name further up.
std::vector<const Option*> inherited_options(const CommandState& cmd) {
    std::vector<const Option*> local = local_options(cmd);
    std::vector<const Option*> v;
    for (const CommandState* up = cmd.parent; up; up = up->parent)
        for (const auto& o : up->command.persistent.options())
            if (!contains_name(local, o->name) && !contains_name(v, o->name)) v.push_back(o.get());
    sort_by_name(v);
    return v;
}

// exact text: do not reword (the left parts, the padding and " (default ...)")
std::string option_block(std::vector<const Option*> options) {
    sort_by_name(options);
    struct Line {
        std::string left;
        std::string usage;
        const Option* option;
    };
    // Two passes are needed: the padding depends on the longest left part, which is known only
    // after all have been built.
    std::vector<Line> lines;
    std::size_t width = 0;
    for (const Option* o : options) {
        // Six blanks take the place of "  -t, ", so long names line up whether or not there is a
        // shorthand.
        std::string left = (o->shorthand.empty() ? "      " : "  ") + display_name(*o);
        ShownUsage shown = shown_usage(*o);
        if (!shown.value_name.empty()) left += " " + shown.value_name;
        width = std::max(width, left.size());
        lines.push_back({std::move(left), std::move(shown.usage), o});
    }
    // Usage texts start three blanks after the longest left part. If that is "  -t, --template
    // string" with 23 characters, they start after 26, and "      --config string" with 21 gets 5
    // blanks.
    const std::string indent(width + 3, ' ');
    std::string block;
    for (const Line& l : lines) {
        block += l.left;
        block.append(width + 3 - l.left.size(), ' ');
        for (char c : l.usage) {
            block += c;
            // Further lines of a usage text are indented to the column where its first line began.
            if (c == '\n') block += indent;
        }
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

// exact text: do not reword (the headings and the layout are read byte for byte)
std::string usage_text(const CommandState& cmd) {
    std::string s = "Usage:";
    if (cmd.command.run) s += "\n  " + use_line(cmd);
    if (!cmd.command.aliases.empty()) {
        s += "\n\nAliases:\n  " + cmd.name();
        for (const std::string& a : cmd.command.aliases) s += ", " + a;
    }
    // Each section brings its own leading line breaks, so the line break that ends the option
    // block is trimmed; otherwise the gap before the next section would grow.
    if (auto local = local_options(cmd); !local.empty())
        s += "\n\nFlags:\n" + std::string(trim_right_space(option_block(local)));
    if (auto inherited = inherited_options(cmd); !inherited.empty())
        s += "\n\nGlobal Flags:\n" + std::string(trim_right_space(option_block(inherited)));
    s += "\n";
    return s;
}

std::string help_text(const CommandState& cmd) {
    std::string s;
    const Command& c = cmd.command;
    // The short description stands in only when the long one is empty.
    const std::string& desc = c.long_desc.empty() ? c.short_desc : c.long_desc;
    if (!desc.empty()) {
        s += trim_right_space(desc);
        s += "\n\n";
    }
    // A command that neither runs nor has subcommands shows its description alone.
    if (c.run || !cmd.subcommands.empty()) s += usage_text(cmd);
    return s;
}

// exact text: do not reword
std::string error_line(std::string_view message) {
    return "Error: " + std::string(message) + "\n";
}

}  // namespace cli::detail
