// The loader instance: the file or search it is given, reading with keys
// lower-cased, and decoding against the environment.
#include <algorithm>
#include <ctime>
#include <new>

#include "configloader/configloader.hpp"
#include "configloader/internal.hpp"
#include "text/text.hpp"

namespace configloader {

// Takes a loader from a file name to decoded fields in two steps: read_in_config chooses a file,
// parses it and keeps the tree, and unmarshal resolves that tree against the environment and
// decodes it. The setters feed one step or the other, so paths, names and decode_only must come
// before read_in_config, and automatic_env before unmarshal. An explicit file, while not empty,
// bypasses the directory search.
void Loader::set_config_file(std::string path) { explicit_file_ = std::move(path); }

void Loader::add_config_path(std::string dir) {
    if (dir.empty()) return;
    std::string resolved;
    if (dir.front() == '/') {
        resolved = detail::clean_path(dir);
    } else if (auto cwd = sys::getcwd(); cwd.ok()) {
        resolved = detail::clean_path(*cwd + "/" + dir);
    } else {
        // The search goes on with bare names, relative to wherever we are.
        // exact text: do not reword (the loader's two log lines)
        const std::time_t now = std::time(nullptr);
        sys::out().write(detail::log_line("ERROR", "Couldn't discover absolute path", now));
        sys::out().write(detail::log_line("ERROR", cwd.error().message, now));
    }
    // Order is search priority, so a repeated directory keeps its first place. After a getcwd
    // failure the entry is an empty string, which join_path turns into a bare file name.
    if (std::find(dirs_.begin(), dirs_.end(), resolved) == dirs_.end()) dirs_.push_back(std::move(resolved));
}

void Loader::set_config_name(std::string name) {
    base_name_ = std::move(name);
    // read_in_config prefers an explicit file, so the name would have no effect if one stayed set.
    explicit_file_.clear();
}

void Loader::automatic_env() { env_ = true; }

void Loader::decode_only(std::span<const BoolField> fields) {
    // Replaces any earlier choice; an empty list makes read_in_config keep every setting.
    decoded_.clear();
    for (const BoolField& f : fields) decoded_.emplace_back(f.name);
}

sys::Status Loader::read_in_config() {
    // Declared outside the try so that the out-of-memory message can name the file. A search
    // result stays in this local, so the next call searches again.
    std::string path = explicit_file_;
    try {
        if (path.empty()) {
            auto found = detail::find_file(dirs_, base_name_);
            if (!found) return sys::Error{"config file \"" + base_name_ + "\" not found"};
            path = std::move(*found);
        }
        const std::string_view type = detail::file_type(path);
        const detail::ReaderFn reader = detail::reader_for(type);
        if (!reader) return sys::Error{"unsupported config type \"" + std::string(type) + "\""};
        auto bytes = sys::read_file(path);
        if (!bytes.ok()) return bytes.error();
        formats::BuildOptions options;
        options.lower_keys = true;
        if (!decoded_.empty())
            options.keep = [this](std::string_view first) {
                return std::any_of(decoded_.begin(), decoded_.end(),
                                   [first](const std::string& name) { return text::equal_fold(first, name); });
            };
        auto parsed = reader(*bytes, options);
        if (!parsed.ok()) return sys::Error{"while parsing " + path + ": " + parsed.error().message};
        // Reached only after a successful parse; a failed read leaves the earlier tree in place.
        tree_ = std::move(*parsed);
        return {};
    } catch (const std::bad_alloc&) {
        sys::Error e{"out of memory reading " + path};
        e.out_of_memory = true;
        return e;
    }
}

sys::Status Loader::unmarshal(std::span<const BoolField> fields) {
    try {
        // Left empty, this turns variable lookup off.
        detail::Env env;
        if (env_) env = [](std::string_view name) { return sys::getenv(name); };
        // Settings whose first segment names no field cannot change the outcome.
        auto names_a_field = [fields](std::string_view first) {
            return std::any_of(fields.begin(), fields.end(),
                               [first](const BoolField& f) { return text::equal_fold(first, f.name); });
        };
        return detail::decode(detail::settings_tree(tree_, env, names_a_field), fields);
    } catch (const std::bad_alloc&) {
        // The message that decoding owes cannot be built.
        sys::out_of_memory();
    }
}

Loader& instance() {
    // Created on first use and never deleted, so it stays usable while other static objects are
    // destroyed.
    static Loader* const loader = new Loader;
    return *loader;
}

}  // namespace configloader
