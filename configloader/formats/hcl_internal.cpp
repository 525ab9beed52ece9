// What the two HCL syntaxes share: error positions, gathering items into a
// map, and number conversion.
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "configloader/formats/hcl_internal.hpp"
#include "text/text.hpp"

namespace configloader::formats::hcl {

sys::Error error_at(std::string_view src, std::size_t offset, std::string_view what) {
    if (offset > src.size()) offset = src.size();
    std::size_t line = 1;
    std::size_t line_start = 0;
    for (std::size_t i = 0; i < offset; ++i) {
        if (src[i] == '\n') {
            ++line;
            line_start = i + 1;
        }
    }
    std::size_t column = text::count_chars(src.substr(line_start, offset - line_start)) + 1;
    return sys::Error{"hcl: line " + std::to_string(line) + ", column " + std::to_string(column) +
                      ": " + std::string(what)};
}

void MapBuilder::set(std::string key, Item value) {
    // The key must leave the gathering set, or a later labelled block would be pushed onto this
    // plain value instead of starting a new list.
    if (auto it = gathering_.find(key); it != gathering_.end()) gathering_.erase(it);
    map_.map.insert_or_assign(std::move(key), std::move(value));
}

void MapBuilder::gather(std::string key, Item labelled) {
    // The key is copied into the set here, so it can still be moved into the map below.
    auto [it, fresh] = gathering_.insert(key);
    (void)it;
    if (fresh) {
        Item list = Item::make_list();
        list.list.push_back(std::move(labelled));
        // The first labelled block of a key replaces a plain value that the key may already hold.
        map_.map.insert_or_assign(std::move(key), std::move(list));
        return;
    }
    // A key in the gathering set already has its list in the map, so this lookup finds that list
    // and does not create an entry.
    map_.map[key].list.push_back(std::move(labelled));
}

Item as_value(Item map) {
    Item list = Item::make_list();
    list.list.push_back(std::move(map));
    return list;
}

// The sign and the prefix are taken off first and the base follows from the prefix: "0x1F" gives
// 31, "-010" gives -8, and a single "0" stays decimal.
std::optional<std::int64_t> to_integer(std::string_view t) {
    bool negative = false;
    if (!t.empty() && t.front() == '-') {
        negative = true;
        t.remove_prefix(1);
    }
    int base = 10;
    if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) {
        base = 16;
        t.remove_prefix(2);
    } else if (t.size() > 1 && t[0] == '0') {
        base = 8;
        t.remove_prefix(1);
    }
    if (t.empty()) return std::nullopt;
    std::uint64_t magnitude = 0;
    auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), magnitude, base);
    // The whole text must be used up: "08" leaves "8" for base 8, which is not a digit there, so
    // nothing is returned.
    if (ec != std::errc() || end != t.data() + t.size()) return std::nullopt;
    constexpr std::uint64_t kMax = std::numeric_limits<std::int64_t>::max();
    if (negative) {
        // The negative range reaches one further than the positive one. The magnitude
        // 9223372036854775808 has no positive 64-bit form to negate, so the minimum is returned
        // directly.
        if (magnitude > kMax + 1) return std::nullopt;
        return magnitude == kMax + 1 ? std::numeric_limits<std::int64_t>::min()
                                     : -static_cast<std::int64_t>(magnitude);
    }
    if (magnitude > kMax) return std::nullopt;
    return static_cast<std::int64_t>(magnitude);
}

std::optional<double> to_float(std::string_view t) {
    double v = 0;
    auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
    if (ec == std::errc() && end == t.data() + t.size()) return v;
    if (ec != std::errc::result_out_of_range) return std::nullopt;
    // Out of range is either side: only an overflow fails, an underflow is
    // the nearest value strtod finds (zero or a subnormal).
    std::string copy(t);
    errno = 0;
    // strtod needs a terminating NUL, which the view does not promise; the copy supplies it.
    double near = std::strtod(copy.c_str(), nullptr);
    if (std::isinf(near)) return std::nullopt;
    return near;
}

}  // namespace configloader::formats::hcl
