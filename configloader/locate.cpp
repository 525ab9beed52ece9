// Finding the configuration file: paths, the file type and its reader,
// the search, and the loader's log lines.
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "configloader/formats/formats.hpp"
#include "configloader/internal.hpp"

namespace configloader::detail {

// Turns search directories and a base name into the path of one existing file, and maps a file's
// extension to its reader. Search and reader choice share one table, so whatever extension
// find_file tries also has a reader. The path helpers work on text alone; only find_file asks the
// file system.
std::string clean_path(std::string_view path) {
    const bool rooted = !path.empty() && path.front() == '/';
    std::vector<std::string_view> parts;
    std::size_t i = 0;
    // The bound includes size() so that an empty tail gets its own pass; i then becomes size() + 1
    // and the loop ends.
    while (i <= path.size()) {
        std::size_t j = path.find('/', i);
        if (j == std::string_view::npos) j = path.size();
        std::string_view part = path.substr(i, j - i);
        i = j + 1;
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            // A ".." cancels the element before it, is kept at the start of a relative path and is
            // dropped at the root: "a/../../b" gives "../b", "/../b" gives "/b".
            if (!parts.empty() && parts.back() != "..")
                parts.pop_back();
            else if (!rooted)
                parts.push_back(part);
            continue;
        }
        parts.push_back(part);
    }
    std::string out = rooted ? "/" : "";
    for (std::size_t k = 0; k < parts.size(); ++k) {
        if (k) out += '/';
        out += parts[k];
    }
    return out.empty() ? "." : out;
}

std::string join_path(std::string_view dir, std::string_view name) {
    // Also keeps back() below from being called on an empty string.
    if (dir.empty()) return std::string(name);
    std::string out(dir);
    if (out.back() != '/') out += '/';
    return out.append(name);
}

std::string_view file_type(std::string_view path) {
    std::string_view last = path.substr(path.rfind('/') + 1);  // npos + 1 is 0
    std::size_t dot = last.rfind('.');
    // "/etc/app.d/config" has no type, because the dot belongs to a directory; ".env" has type
    // "env".
    if (dot == std::string_view::npos) return {};
    return last.substr(dot + 1);
}

std::span<const ReaderEntry> readers() {
    using namespace formats;
    // Static, so the returned span stays valid after the call.
    static constexpr ReaderEntry table[] = {
        {"json", parse_json},        {"toml", parse_toml},        {"yaml", parse_yaml},
        {"yml", parse_yaml},         {"properties", parse_properties},
        {"props", parse_properties}, {"prop", parse_properties},
        {"hcl", parse_hcl},          {"dotenv", parse_dotenv},    {"env", parse_dotenv},
        {"ini", parse_ini},
    };
    return table;
}

ReaderFn reader_for(std::string_view type) {
    for (const ReaderEntry& e : readers())
        if (e.type == type) return e.reader;
    return nullptr;
}

std::optional<std::string> find_file(std::span<const std::string> dirs, std::string_view base) {
    // Directories outrank types: an ini file in the first directory beats a json file in the
    // second.
    for (const std::string& dir : dirs) {
        // One buffer for all of a directory's candidates: only the extension changes.
        std::string candidate = join_path(dir, std::string(base).append("."));
        // The stem includes the dot: "/etc/config." is 12 characters, and resizing to 12 removes
        // the previous extension.
        const std::size_t stem = candidate.size();
        for (const ReaderEntry& e : readers()) {
            candidate.resize(stem);
            candidate.append(e.type);
            // Nothing is opened here, so a match that cannot be read makes read_in_config fail
            // rather than try the next candidate.
            if (sys::stat_path(candidate) == sys::FileKind::Other) return candidate;
        }
    }
    return std::nullopt;
}

std::string log_line(std::string_view level, std::string_view message, std::time_t when) {
    std::tm tm{};
    localtime_r(&when, &tm);
    char stamp[64];
    // tm_year counts from 1900 and tm_mon from 0, so 124 and 0 print as 2024/01.
    std::snprintf(stamp, sizeof stamp, "%04d/%02d/%02d %02d:%02d:%02d", tm.tm_year + 1900,
                  tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    std::string line(level);
    line.append(" ").append(stamp).append(" ").append(message).append("\n");
    return line;
}

}  // namespace configloader::detail
