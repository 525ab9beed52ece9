// The settings: every key path of the file tree, each resolved against the
// environment, nested by its segments for decoding.
#include <algorithm>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "configloader/internal.hpp"
#include "text/text.hpp"

namespace configloader::detail {

namespace {

using Kind = Tree::Kind;

void collect_keys(const Tree::Value& map, const std::string* path, const KeyFilter& filter,
                  std::vector<std::string>& out) {
    for (std::size_t i = 0; i < map.size(); ++i) {
        std::string_view k = map.key(i).text();
        if (!path && filter && !filter(k.substr(0, k.find('.')))) continue;
        std::string full = path ? *path + "." + std::string(k) : std::string(k);
        Tree::Value v = map.value(i);
        if (v.kind() == Kind::Map)
            collect_keys(v, &full, filter, out);  // an empty map contributes no key
        else
            out.push_back(text::to_lower(full));
    }
}

std::vector<std::string_view> split_key(std::string_view key) {
    std::vector<std::string_view> out;
    for (std::size_t i = 0;;) {
        std::size_t dot = key.find('.', i);
        if (dot == std::string_view::npos) {
            out.push_back(key.substr(i));
            return out;
        }
        out.push_back(key.substr(i, dot - i));
        i = dot + 1;
    }
}

bool is_container(const Tree::Value& t) { return t.node().is_container(); }

// Finds the file tree's value of a key whose segments may be spread over map
// keys that themselves hold dots: the longest leading part first, shorter
// ones while nothing is found. Segments are views into one key text, so a
// run of them is one contiguous view.
class Search {
public:
    std::optional<Tree::Value> find(const Tree::Value& node, std::span<const std::string_view> segs) {
        if (node.kind() == Kind::List) return in_list(node, segs);
        const std::size_t longest = std::min(max_segments(node), segs.size());
        for (std::size_t n = longest; n > 0; --n) {
            std::string_view part(segs[0].data(), static_cast<std::size_t>(segs[n - 1].data() + segs[n - 1].size() -
                                                                           segs[0].data()));
            auto found = lookup(node, part);
            if (!found || found->kind() == Kind::Null) continue;
            if (n == segs.size()) return found;
            if (!is_container(*found)) continue;
            if (auto deeper = find(*found, segs.subspan(n))) return deeper;
        }
        return std::nullopt;
    }

private:
    std::optional<Tree::Value> in_list(const Tree::Value& list, std::span<const std::string_view> segs) {
        std::string_view seg = segs[0];
        if (seg.empty() || !std::all_of(seg.begin(), seg.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return std::nullopt;
        seg.remove_prefix(std::min(seg.find_first_not_of('0'), seg.size() - 1));
        if (seg.size() > 18) return std::nullopt;  // beyond any list
        std::size_t index = std::stoull(std::string(seg));
        if (index >= list.size()) return std::nullopt;
        Tree::Value next = list.item(index);
        if (next.kind() == Kind::Null) return std::nullopt;
        if (segs.size() == 1) return next;
        return is_container(next) ? find(next, segs.subspan(1)) : std::nullopt;
    }

    // A mapping with keys that are not text, inside a list, is searched by
    // the text of its keys; of keys equal as text the later wins.
    const std::map<std::string, Tree::Value>& text_keyed(const Tree::Value& keyed) {
        auto [it, fresh] = converted_.try_emplace(&keyed.node());
        if (fresh)
            for (std::size_t i = 0; i < keyed.size(); ++i)
                it->second.insert_or_assign(formats::key_text(keyed.key(i).node()), keyed.value(i));
        return it->second;
    }

    std::optional<Tree::Value> lookup(const Tree::Value& map, std::string_view part) {
        if (map.kind() == Kind::Map) return map.find(part);
        const auto& keyed = text_keyed(map);
        auto it = keyed.find(std::string(part));
        if (it == keyed.end()) return std::nullopt;
        return it->second;
    }

    // The most segments a key of this map spans; longer parts cannot match.
    std::size_t max_segments(const Tree::Value& map) {
        auto [it, fresh] = max_segments_.try_emplace(&map.node(), 0);
        if (fresh) {
            std::size_t& most = it->second;
            auto count = [&most](std::string_view k) { most = std::max(most, formats::segments(k)); };
            if (map.kind() == Kind::Map)
                for (std::size_t i = 0; i < map.size(); ++i) count(map.key(i).text());
            else
                for (const auto& [k, v] : text_keyed(map)) count(k);
        }
        return it->second;
    }

    std::unordered_map<const Node*, std::size_t> max_segments_;
    std::unordered_map<const Node*, std::map<std::string, Tree::Value>> converted_;
};

// The value of one key after another. Keys come mostly in sorted order, so
// the checks of leading parts are kept for the part a key shares with the
// one before.
class Resolver {
public:
    Resolver(const Tree& file_tree, const Env& env) : file_tree_(file_tree), env_(env) {}

    std::optional<Setting> value(std::string_view key) {
        if (env_) {
            const std::string name = text::to_upper(key);
            if (auto v = env_(name); v && !v->empty()) return Setting{Setting::Kind::Env, {}, std::string(*v), {}};
            if (leading_part_set(name)) return std::nullopt;
        }
        std::vector<std::string_view> segs = split_key(key);
        if (auto found = search_.find(file_tree_.root(), segs)) return Setting{Setting::Kind::File, *found, {}, {}};
        return std::nullopt;
    }

private:
    // Whether a variable is set for a leading part of the name; such a
    // variable hides every key below it.
    bool leading_part_set(const std::string& name) {
        std::size_t common = static_cast<std::size_t>(
            std::mismatch(name.begin(), name.end(), name_.begin(), name_.end()).first - name.begin());
        while (!dots_.empty() && dots_.back().first >= common) dots_.pop_back();
        std::size_t from = dots_.empty() ? 0 : dots_.back().first + 1;
        for (std::size_t dot = name.find('.', from); dot != std::string::npos; dot = name.find('.', dot + 1)) {
            auto v = env_(std::string_view(name).substr(0, dot));
            dots_.emplace_back(dot, v && !v->empty());
        }
        name_ = name;
        return std::any_of(dots_.begin(), dots_.end(), [](const auto& d) { return d.second; });
    }

    const Tree& file_tree_;
    const Env& env_;
    Search search_;
    std::string name_;                                // the last name checked
    std::vector<std::pair<std::size_t, bool>> dots_;  // its dots, and whether the part before is set
};

void store(Settings& settings, std::string_view key, Setting value) {
    std::vector<std::string_view> segs = split_key(key);
    Settings* at = &settings;
    for (std::size_t i = 0; i + 1 < segs.size(); ++i) {
        Setting& slot = (*at)[std::string(segs[i])];
        if (slot.kind != Setting::Kind::Map) slot = Setting{};
        at = &slot.map;
    }
    at->insert_or_assign(std::string(segs.back()), std::move(value));
}

}  // namespace

std::vector<std::string> key_list(const Tree& file_tree, const KeyFilter& filter) {
    std::vector<std::string> keys;
    if (file_tree.root().kind() == Kind::Map) collect_keys(file_tree.root(), nullptr, filter, keys);
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    return keys;
}

std::optional<Setting> value_of(std::string_view key, const Tree& file_tree, const Env& env) {
    return Resolver(file_tree, env).value(key);
}

Settings settings_tree(const Tree& file_tree, const Env& env, const KeyFilter& filter) {
    Settings settings;
    Resolver resolver(file_tree, env);
    for (const std::string& key : key_list(file_tree, filter))
        if (auto v = resolver.value(key)) store(settings, key, std::move(*v));
    return settings;
}

}  // namespace configloader::detail
