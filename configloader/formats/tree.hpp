// The value a configuration file delivers: what the format readers produce
// and the loader consumes.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace configloader {

enum class DateTimeKind { OffsetDateTime, LocalDateTime, LocalDate, LocalTime };

struct TreePair;  // a key and its value in a KeyedMap

struct Tree {
    enum class Kind { Null, Bool, Int, Uint, Float, String, DateTime, List, Map, KeyedMap };

    Kind kind = Kind::Null;
    bool b = false;
    std::int64_t i = 0;
    std::uint64_t u = 0;
    double f = 0;
    std::string s;                   // String; DateTime: its text form
    DateTimeKind dt = DateTimeKind::OffsetDateTime;
    std::vector<Tree> list;          // List
    std::map<std::string, Tree> map; // Map: text keys
    // KeyedMap: a YAML mapping whose keys are not all text, as key/value
    // pairs in document order (a later equal key already replaced an earlier
    // one). The loader turns those it reaches through maps into Map.
    std::vector<TreePair> keyed;

    static Tree null();
    static Tree boolean(bool v);
    static Tree integer(std::int64_t v);
    static Tree uinteger(std::uint64_t v);
    static Tree floating(double v);
    static Tree string(std::string v);
    static Tree datetime(DateTimeKind k, std::string text);
    static Tree make_list();
    static Tree make_map();
    static Tree make_keyed_map();

    bool is_map() const { return kind == Kind::Map || kind == Kind::KeyedMap; }
};

struct TreePair {
    TreePair(Tree k, Tree v) : first(std::move(k)), second(std::move(v)) {}
    Tree first;
    Tree second;
};

// Defined here, where TreePair is complete.
inline Tree Tree::null() { return Tree(); }
inline Tree Tree::boolean(bool v) { Tree t; t.kind = Kind::Bool; t.b = v; return t; }
inline Tree Tree::integer(std::int64_t v) { Tree t; t.kind = Kind::Int; t.i = v; return t; }
inline Tree Tree::uinteger(std::uint64_t v) { Tree t; t.kind = Kind::Uint; t.u = v; return t; }
inline Tree Tree::floating(double v) { Tree t; t.kind = Kind::Float; t.f = v; return t; }
inline Tree Tree::string(std::string v) { Tree t; t.kind = Kind::String; t.s = std::move(v); return t; }
inline Tree Tree::datetime(DateTimeKind k, std::string text) {
    Tree t; t.kind = Kind::DateTime; t.dt = k; t.s = std::move(text); return t;
}
inline Tree Tree::make_list() { Tree t; t.kind = Kind::List; return t; }
inline Tree Tree::make_map() { Tree t; t.kind = Kind::Map; return t; }
inline Tree Tree::make_keyed_map() { Tree t; t.kind = Kind::KeyedMap; return t; }

bool operator==(const Tree& a, const Tree& b);
inline bool operator==(const TreePair& a, const TreePair& b) {
    return a.first == b.first && a.second == b.second;
}

}  // namespace configloader
