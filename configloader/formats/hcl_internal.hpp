// Internals of the HCL reader shared by its two syntaxes: the shape rules
// that turn items into a map, number conversion, positions in errors.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include <map>
#include <vector>

#include "configloader/formats/builder.hpp"
#include "sys/sys.hpp"

namespace configloader::formats::hcl {

// A value as the HCL shape rules build it, before it goes to the builder.
struct Item {
    enum class Kind { Bool, Int, Float, String, List, Map };
    Kind kind = Kind::String;
    bool b = false;
    std::int64_t i = 0;
    double f = 0;
    std::string s;
    std::vector<Item> list;
    std::map<std::string, Item> map;

    static Item boolean(bool v) { Item t; t.kind = Kind::Bool; t.b = v; return t; }
    static Item integer(std::int64_t v) { Item t; t.kind = Kind::Int; t.i = v; return t; }
    static Item floating(double v) { Item t; t.kind = Kind::Float; t.f = v; return t; }
    static Item string(std::string v) { Item t; t.kind = Kind::String; t.s = std::move(v); return t; }
    static Item make_list() { Item t; t.kind = Kind::List; return t; }
    static Item make_map() { Item t; t.kind = Kind::Map; return t; }
};

// An error at a byte offset of the source, as "line L, column C: what".
sys::Error error_at(std::string_view src, std::size_t offset, std::string_view what);

// Gathers the items of one object into its map.
class MapBuilder {
public:
    // An item without labels: replaces whatever the key held.
    void set(std::string key, Item value);
    // A labelled block under its first key: the block's map joins the list
    // that the earlier labelled blocks of this key started.
    void gather(std::string key, Item labelled);
    Item finish() { return std::move(map_); }

private:
    Item map_ = Item::make_map();
    std::set<std::string, std::less<>> gathering_;
};

// An object as the value of a key: a list holding its one map.
Item as_value(Item map);

// Number texts as the lexers deliver them. An integer may carry "-", "0x"
// (hexadecimal) or a leading "0" (octal); out of the 64-bit range gives
// nothing. A float that overflows gives nothing; one that underflows is 0.
std::optional<std::int64_t> to_integer(std::string_view text);
std::optional<double> to_float(std::string_view text);

sys::Result<Item> parse_native(std::string_view src);
sys::Result<Item> parse_json_form(std::string_view src);

}  // namespace configloader::formats::hcl
