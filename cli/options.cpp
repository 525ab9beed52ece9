// Option records, option sets and the option parser.
#include <algorithm>
#include <string>

#include "cli/internal.hpp"
#include "printing/printing.hpp"
#include "text/text.hpp"

namespace cli {

// Turns command-line words into option settings and positional words, and writes the settings to
// their targets in a separate step. An OptionSet holds the registered Option records, and
// registering one through add_string or add_bool also stores its default in the target. parse runs
// a one-shot Parser over the words, which finds each option by name or letter and records a
// pointer to it with the value text. apply then writes through the target pointers, so a parse
// that fails leaves the targets as they were. The recorded settings point into the set's records,
// so those must outlive the Parsed result.
bool Option::is_zero_default() const {
    // An empty string and "false" count as zero, and option_block prints no "(default ...)" part
    // for them.
    return kind == Kind::String ? default_text.empty() : default_text == "false";
}

void OptionSet::add_string(std::string* target, std::string name, std::string shorthand,
                           std::string default_value, std::string usage) {
    // The default is copied into the record and moved into the target only afterwards: help texts
    // still need it once the target has been overwritten.
    add(std::make_shared<Option>(Option{.name = std::move(name), .shorthand = std::move(shorthand),
                                        .usage = std::move(usage), .kind = Option::Kind::String,
                                        .default_text = default_value, .implied = std::nullopt,
                                        .string_target = target}));
    *target = std::move(default_value);
}

void OptionSet::add_bool(bool* target, std::string name, std::string shorthand,
                         bool default_value, std::string usage) {
    // The implied "true" lets a bare --name switch the option on without taking the next word;
    // --name=false still gives a value.
    add(std::make_shared<Option>(Option{.name = std::move(name), .shorthand = std::move(shorthand),
                                        .usage = std::move(usage), .kind = Option::Kind::Bool,
                                        .default_text = default_value ? "true" : "false",
                                        .implied = "true", .string_target = nullptr,
                                        .bool_target = target}));
    *target = default_value;
}

void OptionSet::add(std::shared_ptr<Option> option) { options_.push_back(std::move(option)); }

// Searches in the order of registration, so of two options with one name the earlier is found. The
// result is borrowed from the set; null means unknown.
const Option* OptionSet::lookup(std::string_view name) const {
    for (const auto& o : options_)
        if (o->name == name) return o.get();
    return nullptr;
}

const Option* OptionSet::lookup_shorthand(char letter) const {
    for (const auto& o : options_)
        if (o->shorthand.size() == 1 && o->shorthand[0] == letter) return o.get();
    return nullptr;
}

namespace detail {

// exact text: do not reword (error messages and the option block show it)
std::string display_name(const Option& o) {
    if (o.shorthand.empty()) return "--" + o.name;
    return "-" + o.shorthand + ", --" + o.name;
}

namespace {

sys::Error fail(std::string message) { return sys::Error{std::move(message)}; }

// Going through unsigned char keeps a byte above 0x7F from being sign-extended: 0xE9 becomes
// U+00E9 and not a huge number.
std::string quote_letter(char letter) {
    return printing::quote_rune(static_cast<char32_t>(static_cast<unsigned char>(letter)));
}

// Reads the words one at a time; each reader may take the next word as its
// option's value. The error messages are exact texts: do not reword them.
class Parser {
public:
    Parser(const OptionSet& set, std::span<const std::string> words) : set_(set), words_(words) {}

    // Stops at the first failing word. The result is moved out at the end, so a Parser serves for
    // one run.
    sys::Result<Parsed> run() {
        while (next_ < words_.size()) {
            const std::string& word = words_[next_++];
            // A lone "-" is too short to be an option and counts as positional, as does an empty
            // word.
            if (word.size() < 2 || word[0] != '-') {
                out_.positional.push_back(word);
            } else if (word == "--") {
                // Words after "--" are taken as they stand, even with leading dashes; the "--"
                // itself is dropped.
                out_.positional.insert(out_.positional.end(), words_.begin() + next_, words_.end());
                break;
            } else if (word[1] == '-') {
                if (auto st = long_form(word); !st.ok()) return st.error();
            } else {
                if (auto st = letter_group(word); !st.ok()) return st.error();
            }
        }
        return std::move(out_);
    }

private:
    // Advances the same index as run, so a word taken as a value is not read again. It may begin
    // with a dash: in "--config --x" the value is "--x".
    std::optional<std::string> take_next_word() {
        if (next_ >= words_.size()) return std::nullopt;
        return words_[next_++];
    }

    sys::Status long_form(const std::string& word) {
        std::string_view body = std::string_view(word).substr(2);
        // Reading body[0] needs a non-empty body, which holds because run handles the bare "--"
        // itself.
        if (body[0] == '-' || body[0] == '=') return fail("bad flag syntax: " + word);
        std::size_t eq = body.find('=');
        // Without '=' eq is npos and the name is the whole body. Only the first '=' splits:
        // "--config=a=b" gives the value "a=b".
        std::string_view name = body.substr(0, eq);
        const Option* o = set_.lookup(name);
        if (!o) {
            // Tested only after the lookup has failed, so a set with its own option of this name
            // keeps control of it.
            if (name == kHelpName) return fail(std::string(kHelpRequested));
            return fail("unknown flag: --" + std::string(name));
        }
        std::string value;
        if (eq != std::string_view::npos) {
            value = body.substr(eq + 1);
        } else if (o->implied) {
            value = *o->implied;
        } else if (auto next = take_next_word()) {
            value = std::move(*next);
        } else {
            return fail("flag needs an argument: " + word);
        }
        return set(*o, std::move(value));
    }

    sys::Status letter_group(const std::string& word) {
        std::string_view rest = std::string_view(word).substr(1);
        // Each round uses up one letter, or the whole rest when that is the letter's value:
        // "-tfile" gives t the value "file" if t has no implied value.
        while (!rest.empty()) {
            // Test harness options are let through silently.
            if (rest.starts_with("test.")) return {};
            char letter = rest[0];
            const Option* o = set_.lookup_shorthand(letter);
            if (!o) {
                if (letter == kHelpLetter[0]) return fail(std::string(kHelpRequested));
                return fail("unknown shorthand flag: " + quote_letter(letter) + " in -" +
                            std::string(rest));
            }
            std::string value;
            if (rest.size() > 2 && rest[1] == '=') {
                value = rest.substr(2);
                rest = {};
            } else if (o->implied) {
                value = *o->implied;
                rest.remove_prefix(1);
            } else if (rest.size() > 1) {
                value = rest.substr(1);
                rest = {};
            } else if (auto next = take_next_word()) {
                value = std::move(*next);
                rest = {};
            } else {
                return fail("flag needs an argument: " + quote_letter(letter) + " in -" +
                            std::string(rest));
            }
            if (auto st = set(*o, std::move(value)); !st.ok()) return st;
        }
        return {};
    }

    // Only boolean texts are checked here, before they are recorded. They stay text until apply
    // parses them again.
    sys::Status set(const Option& o, std::string value) {
        if (o.kind == Option::Kind::Bool && !text::parse_bool(value)) {
            return fail("invalid argument " + printing::quote(value) + " for " +
                        printing::quote(display_name(o)) + " flag: " +
                        text::bool_syntax_error(printing::quote(value)));
        }
        out_.settings.push_back({&o, std::move(value)});
        return {};
    }

    // Both the set and the words are borrowed and must outlive the Parser.
    const OptionSet& set_;
    std::span<const std::string> words_;
    std::size_t next_ = 0;
    Parsed out_;
};

}  // namespace

sys::Result<Parsed> parse(const OptionSet& set, std::span<const std::string> words) {
    return Parser(set, words).run();
}

void apply(const Parsed& parsed) {
    // Settings are applied in the order of the command line, so the last of a repeated option
    // wins.
    for (const Setting& s : parsed.settings) {
        if (s.option->string_target) *s.option->string_target = s.value;
        if (s.option->bool_target) *s.option->bool_target = text::parse_bool(s.value).value_or(false);
    }
}

}  // namespace detail

}  // namespace cli
