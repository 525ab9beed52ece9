// The loader's pieces, shared by its source files and its unit tests; other
// components use configloader.hpp only.
#pragma once

#include <cstddef>
#include <ctime>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "configloader/configloader.hpp"
#include "configloader/formats/builder.hpp"
#include "configloader/formats/tree.hpp"
#include "sys/sys.hpp"

namespace configloader::detail {

// ---- locating and reading (locate.cpp) ------------------------------------

using ReaderFn = sys::Result<Tree> (*)(std::string_view, const formats::BuildOptions&);

struct ReaderEntry {
    std::string_view type;
    ReaderFn reader;
};
// The supported file types and their readers, in search order, which is
// also the priority among several candidates.
std::span<const ReaderEntry> readers();

// Lexical clean-up: no "." or ".." elements, no repeated or trailing "/".
std::string clean_path(std::string_view path);
std::string join_path(std::string_view dir, std::string_view name);
// The text after the last "." of the last path element; empty when none.
std::string_view file_type(std::string_view path);
// The reader of a type, compared with letter case; nullptr when unsupported.
ReaderFn reader_for(std::string_view type);
// The first candidate whose status can be read and is not a directory.
std::optional<std::string> find_file(std::span<const std::string> dirs, std::string_view base);
// "LEVEL YYYY/MM/DD HH:MM:SS message\n" in local time.
// exact text: do not reword
std::string log_line(std::string_view level, std::string_view message, std::time_t when);

// ---- settings (settings.cpp) -----------------------------------------------

// Looks up an environment variable by its exact name; empty when lookup is off.
using Env = std::function<std::optional<std::string_view>(std::string_view)>;

// Picks the top-level keys, by their first segment, whose settings are
// worked out; empty for all. Decoding reads only those that match a field.
using KeyFilter = std::function<bool(std::string_view)>;

// A value of the settings tree: one of the file's, a variable's text, or a
// map of settings.
struct Setting {
    enum class Kind { File, Env, Map };
    Kind kind = Kind::Map;
    Tree::Value file;
    std::string env;
    std::map<std::string, Setting> map;
};
using Settings = std::map<std::string, Setting>;

std::vector<std::string> key_list(const Tree& file_tree, const KeyFilter& filter = nullptr);
std::optional<Setting> value_of(std::string_view key, const Tree& file_tree, const Env& env);
Settings settings_tree(const Tree& file_tree, const Env& env, const KeyFilter& filter = nullptr);

// ---- decoding (decode.cpp) ----------------------------------------------------

// The default printed form, as the decoding message shows a value.
std::string value_form(const Tree::Value& v);
std::string value_form(const Setting& s);
std::string type_name(const Setting& s);

// A value for a boolean field: a result, an error entry, or neither (null
// keeps the field as it is).
struct Conversion {
    std::optional<bool> value;
    std::string error;
};
Conversion to_bool(std::string_view field, const Setting& v);

sys::Status decode(const Settings& settings, std::span<const BoolField> fields);

}  // namespace configloader::detail
