// The command-word scan: a cheap look at the words, made before the options
// are parsed, to find which command is meant.
#include "cli/internal.hpp"

namespace cli::detail {

namespace {

bool takes_no_value_long(const OptionSet& set, std::string_view name) {
    const Option* o = set.lookup(name);
    return o && o->implied;
}

bool takes_no_value_letter(const OptionSet& set, char letter) {
    const Option* o = set.lookup_shorthand(letter);
    return o && o->implied;
}

}  // namespace

std::vector<std::string> command_words(const OptionSet& set, std::span<const std::string> words) {
    std::vector<std::string> found;
    for (std::size_t i = 0; i < words.size(); ++i) {
        std::string_view w = words[i];
        bool has_eq = w.find('=') != std::string_view::npos;
        if (w == "--") break;
        if (w.starts_with("--") && !has_eq && !takes_no_value_long(set, w.substr(2))) {
            ++i;  // the option's value, if any
        } else if (w.starts_with("-") && !has_eq && w.size() == 2 &&
                   !takes_no_value_letter(set, w[1])) {
            ++i;
        } else if (!w.empty() && w[0] != '-') {
            found.emplace_back(w);
        }
    }
    return found;
}

}  // namespace cli::detail
