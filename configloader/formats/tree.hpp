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
    std::vector<std::pair<Tree, Tree>> keyed;

    static Tree null() { return Tree(); }
    static Tree boolean(bool v) { Tree t; t.kind = Kind::Bool; t.b = v; return t; }
    static Tree integer(std::int64_t v) { Tree t; t.kind = Kind::Int; t.i = v; return t; }
    static Tree uinteger(std::uint64_t v) { Tree t; t.kind = Kind::Uint; t.u = v; return t; }
    static Tree floating(double v) { Tree t; t.kind = Kind::Float; t.f = v; return t; }
    static Tree string(std::string v) { Tree t; t.kind = Kind::String; t.s = std::move(v); return t; }
    static Tree datetime(DateTimeKind k, std::string text) {
        Tree t; t.kind = Kind::DateTime; t.dt = k; t.s = std::move(text); return t;
    }
    static Tree make_list() { Tree t; t.kind = Kind::List; return t; }
    static Tree make_map() { Tree t; t.kind = Kind::Map; return t; }
    static Tree make_keyed_map() { Tree t; t.kind = Kind::KeyedMap; return t; }

    bool is_map() const { return kind == Kind::Map || kind == Kind::KeyedMap; }
};

bool operator==(const Tree& a, const Tree& b);

}  // namespace configloader
