#include <array>
#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

#include <toml++/toml.h>

#include "configloader/formats/formats.hpp"

namespace configloader::formats {

namespace {

// Tables nested deeper than this fail the file. The parser bounds nested
// arrays and inline tables itself, but not table headers or dotted keys,
// and it frees what it built by recursion.
constexpr std::size_t kMaxDepth = 1000;

// Marks of other encodings are dropped; what follows is still read as UTF-8.
std::string_view skip_mark(std::string_view s) {
    static constexpr std::array<std::string_view, 5> marks = {
        std::string_view("\xEF\xBB\xBF", 3), std::string_view("\x00\x00\xFE\xFF", 4),
        std::string_view("\xFF\xFE\x00\x00", 4), std::string_view("\xFE\xFF", 2),
        std::string_view("\xFF\xFE", 2)};
    for (auto m : marks)
        if (s.substr(0, m.size()) == m) return s.substr(m.size());
    return s;
}

// Skips the string starting at s[i] (a quote); stops at the line feed of an
// unterminated one-line string.
std::size_t skip_string(std::string_view s, std::size_t i) {
    const char q = s[i];
    const bool escapes = q == '"';
    if (s.substr(i, 3) == std::string(3, q)) {
        for (i += 3; i < s.size();) {
            if (escapes && s[i] == '\\') {
                i += 2;
            } else if (s.substr(i, 3) == std::string(3, q)) {
                std::size_t run = 0;
                while (i < s.size() && s[i] == q && run < 5) ++i, ++run;
                return i;
            } else {
                ++i;
            }
        }
        return i;
    }
    for (++i; i < s.size() && s[i] != '\n'; ++i) {
        if (s[i] == q) return i + 1;
        if (escapes && s[i] == '\\') ++i;
    }
    return i;
}

// An upper bound of the nesting the document builds, found by a light scan:
// table headers, dotted keys, arrays and inline tables each add levels.
// It follows the grammar on well-formed text; where the text is not, the
// parser stops there anyway.
bool too_deep(std::string_view s) {
    struct Frame {
        bool inline_table;
        std::size_t depth;  // of the values it holds (arrays) or of itself (inline tables)
    };
    std::vector<Frame> frames;
    std::size_t table_depth = 0, segments = 1, value_depth = 0;
    bool key_mode = true, at_start = true;
    auto base = [&] { return frames.empty() ? table_depth : frames.back().depth; };

    for (std::size_t i = 0; i < s.size();) {
        const char c = s[i];
        if (c == ' ' || c == '\t' || c == '\r') {
            ++i;
            continue;
        }
        if (c == '\n') {
            if (frames.empty()) key_mode = at_start = true, segments = 1;
            ++i;
            continue;
        }
        if (c == '#') {
            while (i < s.size() && s[i] != '\n') ++i;
            continue;
        }
        if (c == '"' || c == '\'') {
            i = skip_string(s, i);
            at_start = false;
            continue;
        }
        if (at_start && frames.empty() && c == '[') {
            std::size_t dots = 0;
            for (++i; i < s.size() && s[i] != ']' && s[i] != '\n';) {
                if (s[i] == '"' || s[i] == '\'') {
                    i = skip_string(s, i);
                    continue;
                }
                if (s[i] == '.') ++dots;
                ++i;
            }
            // Two levels a segment: any of them may be an array of tables.
            table_depth = 2 * (dots + 1);
            if (table_depth > kMaxDepth) return true;
            while (i < s.size() && s[i] != '\n') ++i;
            continue;
        }
        at_start = false;
        ++i;
        if (key_mode) {
            if (c == '.' && ++segments > kMaxDepth) return true;
            if (c == '=') {
                value_depth = base() + segments;
                if (value_depth > kMaxDepth) return true;
                key_mode = false;
            }
            if (c == '}' && !frames.empty()) frames.pop_back(), key_mode = false;
            continue;
        }
        switch (c) {
            case '[':
                frames.push_back({false, ++value_depth});
                if (value_depth > kMaxDepth) return true;
                break;
            case '{':
                frames.push_back({true, value_depth});
                key_mode = true, segments = 1;
                break;
            case ',':
                if (frames.empty()) break;
                if (frames.back().inline_table)
                    key_mode = true, segments = 1;
                else
                    value_depth = frames.back().depth;
                break;
            case ']':
            case '}':
                if (!frames.empty()) frames.pop_back();
                break;
            default:
                break;
        }
    }
    return false;
}

std::string two(int v) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%02d", v);
    return buf;
}

std::string date_text(const toml::date& d) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", int(d.year), int(d.month), int(d.day));
    return buf;
}

// Fractional seconds only as far as they are not zero.
std::string time_text(const toml::time& t) {
    std::string s = two(t.hour) + ":" + two(t.minute) + ":" + two(t.second);
    if (t.nanosecond != 0) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "%09u", unsigned(t.nanosecond));
        std::string frac(buf);
        while (frac.back() == '0') frac.pop_back();
        s += "." + frac;
    }
    return s;
}

std::string offset_text(const toml::time_offset& o) {
    if (o.minutes == 0) return "Z";
    int m = o.minutes < 0 ? -o.minutes : o.minutes;
    return std::string(o.minutes < 0 ? "-" : "+") + two(m / 60) + ":" + two(m % 60);
}

// Depth is bounded by too_deep, so plain recursion is safe here.
Tree convert(const toml::node& n) {
    switch (n.type()) {
        case toml::node_type::table: {
            Tree t = Tree::make_map();
            for (auto&& [k, v] : *n.as_table()) t.map.emplace(std::string(k.str()), convert(v));
            return t;
        }
        case toml::node_type::array: {
            Tree t = Tree::make_list();
            for (auto&& e : *n.as_array()) t.list.push_back(convert(e));
            return t;
        }
        case toml::node_type::string: return Tree::string(std::string(n.as_string()->get()));
        case toml::node_type::integer: return Tree::integer(n.as_integer()->get());
        case toml::node_type::floating_point: return Tree::floating(n.as_floating_point()->get());
        case toml::node_type::boolean: return Tree::boolean(n.as_boolean()->get());
        case toml::node_type::date:
            return Tree::datetime(DateTimeKind::LocalDate, date_text(n.as_date()->get()));
        case toml::node_type::time:
            return Tree::datetime(DateTimeKind::LocalTime, time_text(n.as_time()->get()));
        case toml::node_type::date_time: {
            const toml::date_time& dt = n.as_date_time()->get();
            std::string text = date_text(dt.date) + "T" + time_text(dt.time);
            if (!dt.offset) return Tree::datetime(DateTimeKind::LocalDateTime, text);
            return Tree::datetime(DateTimeKind::OffsetDateTime, text + offset_text(*dt.offset));
        }
        case toml::node_type::none: break;
    }
    return Tree::null();
}

}  // namespace

sys::Result<Tree> parse_toml(std::string_view bytes) {
    bytes = skip_mark(bytes);
    // The parser would skip a second mark; as text, U+FEFF begins no key.
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF") return sys::Error{"unexpected byte-order mark"};
    if (too_deep(bytes)) return sys::Error{"tables nested too deep"};
    toml::parse_result result = toml::parse(bytes);
    if (!result) return sys::Error{std::string(result.error().description())};
    return convert(result.table());
}

}  // namespace configloader::formats
