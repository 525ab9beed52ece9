// Placeholder until the command framework lands: -t/--template and --config
// in their plain forms.
#include "cli/cli.hpp"

namespace cli {

namespace {
std::vector<std::function<void()>>& hooks() {
    static std::vector<std::function<void()>> h;
    return h;
}
}  // namespace

void OptionSet::add_string(std::string* target, std::string name, std::string shorthand,
                           std::string default_value, std::string usage) {
    *target = default_value;
    options_.push_back({target, std::move(name), std::move(shorthand), std::move(default_value),
                        std::move(usage)});
}

void on_initialize(std::function<void()> hook) { hooks().push_back(std::move(hook)); }

std::optional<std::string> execute(Command& root, std::span<const std::string> args) {
    std::vector<std::string> positional;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& w = args[i];
        bool matched = false;
        for (const auto& o : root.persistent_flags().options()) {
            std::string lf = "--" + o.name, sf = o.shorthand.empty() ? "" : "-" + o.shorthand;
            if ((w == lf || (!sf.empty() && w == sf)) && i + 1 < args.size()) {
                *o.target = args[++i];
                matched = true;
            } else if (w.rfind(lf + "=", 0) == 0) {
                *o.target = w.substr(lf.size() + 1);
                matched = true;
            }
            if (matched) break;
        }
        if (!matched) positional.push_back(w);
    }
    for (auto& h : hooks()) h();
    if (root.run) root.run(root, positional);
    return std::nullopt;
}

}  // namespace cli
