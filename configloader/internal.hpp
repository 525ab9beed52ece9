// The loader's pieces, shared by its source files and its unit tests; other
// components use configloader.hpp only.
#pragma once

#include <array>
#include <cstddef>
#include <ctime>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "configloader/configloader.hpp"
#include "configloader/formats/tree.hpp"
#include "sys/sys.hpp"

namespace configloader::detail {

// Bounds on what a file may build, so that a hostile one fails cleanly:
// levels of maps, lists and key segments, and the bytes of all its keys
// written out in full (a long key above many entries multiplies).
constexpr std::size_t kMaxDepth = 1000;
constexpr std::size_t kMaxKeyListBytes = std::size_t{64} << 20;

// ---- locating and reading (locate.cpp) ------------------------------------

// In search order, which is also the priority among several candidates.
inline constexpr std::array<std::string_view, 11> kExtensions = {
    "json", "toml", "yaml", "yml", "properties", "props", "prop", "hcl", "dotenv", "env", "ini"};

using ReaderFn = sys::Result<Tree> (*)(std::string_view);

// Lexical clean-up: no "." or ".." elements, no repeated or trailing "/".
std::string clean_path(std::string_view path);
std::string join_path(std::string_view dir, std::string_view name);
// The text after the last "." of the last path element; empty when none.
std::string_view file_type(std::string_view path);
// The reader of a type, compared with letter case; nullptr when unsupported.
ReaderFn reader_for(std::string_view type);
// The first candidate whose status can be read and is not a directory.
std::optional<std::string> find_file(std::span<const std::string> dirs, std::string_view base);
// "ERROR 2006/01/02 15:04:05 message\n" in local time.
std::string log_line(std::string_view level, std::string_view message, std::time_t when);

// ---- the file tree's keys (keys.cpp) ----------------------------------------

// A non-text key as text: true/false, decimal digits, plain decimals, "" for null.
std::string key_text(const Tree& key);
// A mapping with non-text keys as a text-keyed map; of equal keys the later wins.
Tree text_keyed(const Tree& keyed);
Tree text_keyed(Tree&& keyed);
// Checks the bounds above, then lower-cases the keys through maps.
sys::Result<Tree> prepare_file_tree(Tree parsed);
void lower_case_keys(Tree& map);

// ---- settings (settings.cpp) -----------------------------------------------

// Looks up an environment variable by its exact name; empty when lookup is off.
using Env = std::function<std::optional<std::string_view>(std::string_view)>;

// Picks the top-level keys, by their first segment, whose settings are
// worked out; empty for all. Decoding reads only those that match a field.
using KeyFilter = std::function<bool(std::string_view)>;

std::vector<std::string> key_list(const Tree& file_tree, const KeyFilter& filter = nullptr);
std::optional<Tree> value_of(std::string_view key, const Tree& file_tree, const Env& env);
Tree settings_tree(const Tree& file_tree, const Env& env, const KeyFilter& filter = nullptr);

// ---- decoding (decode.cpp) ----------------------------------------------------

// The default printed form, as the decoding message shows a value.
std::string value_form(const Tree& v);
std::string type_name(const Tree& v);

// A value for a boolean field: a result, an error entry, or neither (null
// keeps the field as it is).
struct Conversion {
    std::optional<bool> value;
    std::string error;
};
Conversion to_bool(std::string_view field, const Tree& v);

sys::Status decode(const Tree& settings, std::span<const BoolField> fields);

}  // namespace configloader::detail
