// Showing configuration trees in reader tests, and writing the expected
// ones: each literal below gives the text that show() gives for that tree.
#pragma once

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <map>
#include <string>
#include <utility>

#include "configloader/formats/formats.hpp"

namespace tree_helpers {

using configloader::DateTimeKind;
using configloader::Tree;

inline std::string quoted(std::string_view s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c == 0x7f) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02x", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

inline std::string N() { return "null"; }
inline std::string B(bool b) { return b ? "true" : "false"; }
inline std::string I(std::int64_t i) { return std::to_string(i); }
inline std::string U(std::uint64_t u) { return std::to_string(u) + "u"; }
inline std::string F(double f) {
    if (std::isnan(f)) return "nanf";
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, f);
    return std::string(buf, r.ptr) + "f";
}
inline std::string S(std::string_view s) { return quoted(s); }
inline std::string D(DateTimeKind k, std::string_view s) {
    static const char* names[] = {"datetime", "local-datetime", "local-date", "local-time"};
    return std::string(names[static_cast<int>(k)]) + " " + std::string(s);
}
inline std::string L(std::initializer_list<std::string> items) {
    std::string out = "[";
    for (const std::string& i : items) out += (out.size() > 1 ? "," : "") + i;
    return out + "]";
}
// A text map: keys in ascending order; of a key given twice, the first.
inline std::string M(std::initializer_list<std::pair<const std::string, std::string>> entries) {
    std::map<std::string, std::string> sorted(entries);
    std::string out = "{";
    for (const auto& [k, v] : sorted) out += (out.size() > 1 ? "," : "") + k + ":" + v;
    return out + "}";
}
// A mapping whose keys are not all text, in the order given.
inline std::string K(std::initializer_list<std::pair<std::string, std::string>> entries) {
    std::string out = "K{";
    for (const auto& [k, v] : entries) out += (out.size() > 2 ? "," : "") + k + ":" + v;
    return out + "}";
}

// A compact, unambiguous form of a tree.
inline std::string show(const Tree::Value& t) {
    using Kind = Tree::Kind;
    switch (t.kind()) {
        case Kind::Null: return N();
        case Kind::Bool: return B(t.boolean());
        case Kind::Int: return I(t.integer());
        case Kind::Uint: return U(t.uinteger());
        case Kind::Float: return F(t.floating());
        case Kind::String: return S(t.text());
        case Kind::DateTime: return D(t.date_kind(), t.text());
        case Kind::List: {
            std::string out = "[";
            for (std::size_t i = 0; i < t.size(); ++i) out += (i ? "," : "") + show(t.item(i));
            return out + "]";
        }
        case Kind::Map: {
            std::string out = "{";
            for (std::size_t i = 0; i < t.size(); ++i)
                out += (i ? "," : "") + std::string(t.key(i).text()) + ":" + show(t.value(i));
            return out + "}";
        }
        case Kind::KeyedMap: {
            std::string out = "K{";
            for (std::size_t i = 0; i < t.size(); ++i) out += (i ? "," : "") + show(t.key(i)) + ":" + show(t.value(i));
            return out + "}";
        }
    }
    return "?";
}
inline std::string show(const Tree& t) { return show(t.root()); }

// The tree a reader makes of a file, shown, or "fail".
template <class Reader>
std::string shown(Reader reader, const std::string& file, const configloader::formats::BuildOptions& options = {}) {
    auto r = reader(file, options);
    return r ? show(*r) : "fail";
}

// The value under a key of a text map, shown; "<none>" when absent.
inline std::string at(const Tree::Value& map, std::string_view key) {
    auto v = map.find(key);
    return v ? show(*v) : "<none>";
}

}  // namespace tree_helpers
