#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "configloader/internal.hpp"
#include "text/text.hpp"

namespace configloader::detail {

namespace {

std::size_t segments(std::string_view key) {
    return static_cast<std::size_t>(std::count(key.begin(), key.end(), '.')) + 1;
}

bool is_scalar(const Tree& t) {
    return t.kind != Tree::Kind::List && t.kind != Tree::Kind::Map && t.kind != Tree::Kind::KeyedMap;
}

// Whether no value lies deeper than kMaxDepth, counting a level for each list
// and each segment of a map key. Iterative: this runs before anything may
// recurse over the tree.
bool within_depth(const Tree& root) {
    std::vector<std::pair<const Tree*, std::size_t>> pending{{&root, 0}};
    while (!pending.empty()) {
        auto [t, depth] = pending.back();
        pending.pop_back();
        if (depth > kMaxDepth) return false;
        for (const Tree& e : t->list) pending.push_back({&e, depth + 1});
        for (const auto& [k, v] : t->map) pending.push_back({&v, depth + segments(k)});
        for (const auto& [k, v] : t->keyed) {
            pending.push_back({&k, depth + 1});
            pending.push_back({&v, depth + (is_scalar(k) ? segments(key_text(k)) : 1)});
        }
    }
    return true;
}

// Drops a tree too deep for the recursive destructor.
void dismantle(Tree root) {
    std::vector<Tree> pending;
    pending.push_back(std::move(root));
    while (!pending.empty()) {
        Tree t = std::move(pending.back());
        pending.pop_back();
        for (Tree& e : t.list) pending.push_back(std::move(e));
        for (auto& [k, v] : t.map) pending.push_back(std::move(v));
        for (auto& [k, v] : t.keyed) {
            pending.push_back(std::move(k));
            pending.push_back(std::move(v));
        }
    }
}

// The bytes of every key of the key list written out, stopping early once
// past the bound.
void add_key_bytes(const Tree& map, std::size_t prefix, bool top, std::size_t& total) {
    for (const auto& [k, v] : map.map) {
        if (total > kMaxKeyListBytes) return;
        std::size_t len = prefix + (top ? 0 : 1) + k.size();
        if (v.kind == Tree::Kind::Map && !v.map.empty())
            add_key_bytes(v, len, false, total);
        else if (v.kind != Tree::Kind::Map)
            total += len + sizeof(std::string);
    }
}

std::string plain_decimal(double f) {
    if (std::isnan(f)) return "NaN";
    if (std::isinf(f)) return f > 0 ? "+Inf" : "-Inf";
    char buf[400];  // the longest fixed form of a double is 327 characters
    auto r = std::to_chars(buf, buf + sizeof buf, f, std::chars_format::fixed);
    return std::string(buf, r.ptr);
}

}  // namespace

std::string key_text(const Tree& key) {
    switch (key.kind) {
        case Tree::Kind::String:
        case Tree::Kind::DateTime: return key.s;
        case Tree::Kind::Bool: return key.b ? "true" : "false";
        case Tree::Kind::Int: return std::to_string(key.i);
        case Tree::Kind::Uint: return std::to_string(key.u);
        case Tree::Kind::Float: return plain_decimal(key.f);
        default: return "";  // null, and keys that are lists or maps
    }
}

Tree text_keyed(const Tree& keyed) {
    Tree out = Tree::make_map();
    for (const auto& [k, v] : keyed.keyed) out.map.insert_or_assign(key_text(k), v);
    return out;
}

Tree text_keyed(Tree&& keyed) {
    Tree out = Tree::make_map();
    for (auto& [k, v] : keyed.keyed) out.map.insert_or_assign(key_text(k), std::move(v));
    return out;
}

void lower_case_keys(Tree& m) {
    // Entries are re-keyed in place, so a large map is not held twice.
    std::vector<std::map<std::string, Tree>::node_type> changed;
    for (auto it = m.map.begin(); it != m.map.end();) {
        Tree& v = it->second;
        if (v.kind == Tree::Kind::KeyedMap) v = text_keyed(std::move(v));
        if (v.kind == Tree::Kind::Map) lower_case_keys(v);
        std::string lower = text::to_lower(it->first);
        if (lower == it->first) {
            ++it;
            continue;
        }
        auto node = m.map.extract(it++);
        node.key() = std::move(lower);
        changed.push_back(std::move(node));
    }
    // A key that had to change replaces one that was already in lower case.
    for (auto& node : changed) {
        auto placed = m.map.insert(std::move(node));
        if (!placed.inserted) placed.position->second = std::move(placed.node.mapped());
    }
}

sys::Result<Tree> prepare_file_tree(Tree parsed) {
    if (!within_depth(parsed)) {
        dismantle(std::move(parsed));
        return sys::Error{"settings nested too deep"};
    }
    if (parsed.kind == Tree::Kind::KeyedMap) parsed = text_keyed(std::move(parsed));
    if (parsed.kind != Tree::Kind::Map) return sys::Error{"the settings are not a map"};
    lower_case_keys(parsed);
    std::size_t key_bytes = 0;
    add_key_bytes(parsed, 0, true, key_bytes);
    if (key_bytes > kMaxKeyListBytes) return sys::Error{"too many keys"};
    return parsed;
}

}  // namespace configloader::detail
