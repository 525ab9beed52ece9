// Internals of the HCL reader shared by its two syntaxes: the shape rules
// that turn items into a map, number conversion, positions in errors.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "configloader/formats/tree.hpp"
#include "sys/sys.hpp"

namespace configloader::formats::hcl {

// Objects, lists and block labels nested deeper than this fail the file; the
// bound keeps both the parser and Tree's destructor off deep native stacks.
constexpr int kMaxDepth = 256;

// An error at a byte offset of the source, as "line L, column C: what".
sys::Error error_at(std::string_view src, std::size_t offset, std::string_view what);

// Gathers the items of one object into its map.
class MapBuilder {
public:
    // An item without labels: replaces whatever the key held.
    void set(std::string key, Tree value);
    // A labelled block under its first key: the block's map joins the list
    // that the earlier labelled blocks of this key started.
    void gather(std::string key, Tree labelled);
    Tree finish() { return std::move(map_); }

private:
    Tree map_ = Tree::make_map();
    std::set<std::string, std::less<>> gathering_;
};

// An object as the value of a key: a list holding its one map.
Tree as_value(Tree map);

// Number texts as the lexers deliver them. An integer may carry "-", "0x"
// (hexadecimal) or a leading "0" (octal); out of the 64-bit range gives
// nothing. A float that overflows gives nothing; one that underflows is 0.
std::optional<std::int64_t> to_integer(std::string_view text);
std::optional<double> to_float(std::string_view text);

sys::Result<Tree> parse_native(std::string_view src);
sys::Result<Tree> parse_json_form(std::string_view src);

}  // namespace configloader::formats::hcl
