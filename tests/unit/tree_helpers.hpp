// Building and showing configuration trees in reader tests.
#pragma once

#include <cstdio>
#include <initializer_list>
#include <string>
#include <utility>

#include "configloader/formats/formats.hpp"

namespace tree_helpers {

using configloader::Tree;

inline Tree map_of(std::initializer_list<std::pair<const std::string, Tree>> entries) {
    Tree t = Tree::make_map();
    t.map = entries;
    return t;
}

inline Tree list_of(std::initializer_list<Tree> items) {
    Tree t = Tree::make_list();
    t.list = items;
    return t;
}

// A compact, unambiguous form of a tree of texts and maps:
// {key:"text",map:{...}}; "?" for any other kind.
inline std::string show(const Tree& t) {
    if (t.kind == Tree::Kind::String) {
        std::string out = "\"";
        for (unsigned char c : t.s) {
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
    if (t.kind != Tree::Kind::Map) return "?";
    std::string out = "{";
    for (const auto& [k, v] : t.map) {
        if (out.size() > 1) out += ',';
        out += k + ":" + show(v);
    }
    return out + "}";
}

// The tree a reader makes of a file, shown, or "fail".
template <class Reader>
std::string shown(Reader reader, const std::string& file) {
    auto r = reader(file);
    return r ? show(*r) : "fail";
}

}  // namespace tree_helpers
