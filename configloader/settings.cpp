#include <algorithm>
#include <string>
#include <unordered_map>
#include <vector>

#include "configloader/internal.hpp"
#include "text/text.hpp"

namespace configloader::detail {

namespace {

void collect_keys(const Tree& map, const std::string* path, const KeyFilter& filter,
                  std::vector<std::string>& out) {
    for (const auto& [k, v] : map.map) {
        if (!path && filter && !filter(std::string_view(k).substr(0, k.find('.')))) continue;
        std::string full = path ? *path + "." + k : k;
        if (v.kind == Tree::Kind::Map)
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

bool is_container(const Tree& t) {
    return t.kind == Tree::Kind::Map || t.kind == Tree::Kind::KeyedMap || t.kind == Tree::Kind::List;
}

// Finds the file tree's value of a key whose segments may be spread over map
// keys that themselves hold dots: the longest leading part first, shorter
// ones while nothing is found. Segments are views into one key text, so a
// run of them is one contiguous view.
class Search {
public:
    const Tree* find(const Tree& node, std::span<const std::string_view> segs) {
        if (node.kind == Tree::Kind::List) return in_list(node, segs);
        if (node.kind == Tree::Kind::KeyedMap) return find(text_keyed_cached(node), segs);
        const std::size_t longest = std::min(max_segments(node), segs.size());
        for (std::size_t n = longest; n > 0; --n) {
            std::string_view part(segs[0].data(),
                                  static_cast<std::size_t>(segs[n - 1].data() + segs[n - 1].size() -
                                                           segs[0].data()));
            auto it = node.map.find(std::string(part));
            if (it == node.map.end() || it->second.kind == Tree::Kind::Null) continue;
            if (n == segs.size()) return &it->second;
            if (!is_container(it->second)) continue;
            if (const Tree* found = find(it->second, segs.subspan(n))) return found;
        }
        return nullptr;
    }

private:
    const Tree* in_list(const Tree& list, std::span<const std::string_view> segs) {
        std::string_view seg = segs[0];
        if (seg.empty() || !std::all_of(seg.begin(), seg.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return nullptr;
        seg.remove_prefix(std::min(seg.find_first_not_of('0'), seg.size() - 1));
        if (seg.size() > 18) return nullptr;  // beyond any list
        std::size_t index = std::stoull(std::string(seg));
        if (index >= list.list.size()) return nullptr;
        const Tree& next = list.list[index];
        if (next.kind == Tree::Kind::Null) return nullptr;
        if (segs.size() == 1) return &next;
        return is_container(next) ? find(next, segs.subspan(1)) : nullptr;
    }

    // The most segments a key of this map spans; longer parts cannot match.
    std::size_t max_segments(const Tree& map) {
        auto [it, fresh] = max_segments_.try_emplace(&map, 0);
        if (fresh)
            for (const auto& [k, v] : map.map)
                it->second = std::max(it->second, static_cast<std::size_t>(
                                                      std::count(k.begin(), k.end(), '.')) + 1);
        return it->second;
    }

    const Tree& text_keyed_cached(const Tree& keyed) {
        auto [it, fresh] = converted_.try_emplace(&keyed);
        if (fresh) it->second = text_keyed(keyed);
        return it->second;
    }

    std::unordered_map<const Tree*, std::size_t> max_segments_;
    std::unordered_map<const Tree*, Tree> converted_;
};

// The value of one key after another. Keys come mostly in sorted order, so
// the checks of leading parts are kept for the part a key shares with the
// one before.
class Resolver {
public:
    Resolver(const Tree& file_tree, const Env& env) : file_tree_(file_tree), env_(env) {}

    std::optional<Tree> value(std::string_view key) {
        if (env_) {
            const std::string name = text::to_upper(key);
            if (auto v = env_(name); v && !v->empty()) return Tree::string(std::string(*v));
            if (leading_part_set(name)) return std::nullopt;
        }
        std::vector<std::string_view> segs = split_key(key);
        if (const Tree* found = search_.find(file_tree_, segs)) return *found;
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

void store(Tree& settings, std::string_view key, Tree value) {
    std::vector<std::string_view> segs = split_key(key);
    Tree* at = &settings;
    for (std::size_t i = 0; i + 1 < segs.size(); ++i) {
        Tree& slot = at->map[std::string(segs[i])];
        if (slot.kind != Tree::Kind::Map) slot = Tree::make_map();
        at = &slot;
    }
    at->map.insert_or_assign(std::string(segs.back()), std::move(value));
}

}  // namespace

std::vector<std::string> key_list(const Tree& file_tree, const KeyFilter& filter) {
    std::vector<std::string> keys;
    collect_keys(file_tree, nullptr, filter, keys);
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    return keys;
}

std::optional<Tree> value_of(std::string_view key, const Tree& file_tree, const Env& env) {
    return Resolver(file_tree, env).value(key);
}

Tree settings_tree(const Tree& file_tree, const Env& env, const KeyFilter& filter) {
    Tree settings = Tree::make_map();
    Resolver resolver(file_tree, env);
    for (const std::string& key : key_list(file_tree, filter))
        if (auto v = resolver.value(key)) store(settings, key, std::move(*v));
    return settings;
}

}  // namespace configloader::detail
