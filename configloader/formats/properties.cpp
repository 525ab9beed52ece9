// The .properties reader: the line format, then the ${} expansion of every
// value, then dotted keys as nested maps.
#include <algorithm>
#include <cstdint>
#include <map>
#include <unordered_map>

#include "configloader/formats/builder.hpp"
#include "configloader/formats/formats.hpp"
#include "configloader/formats/properties_lines.hpp"

namespace configloader::formats {
namespace {

using properties::Entry;

// Names in one chain of references, the first value's key included.
constexpr std::size_t kMaxChain = 64;

// Expands names once each and remembers the result. A result does not depend
// on the chain that reached its name; whether that chain fails does, and it
// follows from the name's height (the longest chain it starts) and from the
// names still being expanded, which are exactly the current chain.
class Expander {
public:
    Expander(std::vector<Entry>& entries, std::size_t bound) : entries_(entries), left_(bound) {}

    // Replaces every value by its expansion.
    sys::Status expand_all() {
        // A value without "${" is its own expansion: most files need no more.
        auto has_reference = [](const Entry& e) { return e.value.find("${") != std::string::npos; };
        if (std::none_of(entries_.begin(), entries_.end(), has_reference)) return {};
        for (std::size_t i = 0; i < entries_.size(); ++i) keys_.emplace(entries_[i].key, i);
        for (const Entry& e : entries_)
            if (has_reference(e))
                if (auto r = expand(e.key, 1); !r) return r.error();
        for (Entry& e : entries_)
            if (auto it = done_.find(e.key); it != done_.end()) e.value = std::move(it->second.text);
        return {};
    }

private:
    struct Expansion {
        std::string text;
        std::size_t height = 1;
        bool finished = false;
    };

    std::string_view raw_value(std::string_view name) const {
        if (auto it = keys_.find(name); it != keys_.end()) return entries_[it->second].value;
        return sys::getenv(name).value_or(std::string_view());
    }

    // depth: the chain's length with this name in it.
    sys::Result<const Expansion*> expand(const std::string& name, std::size_t depth) {
        if (auto it = done_.find(name); it != done_.end()) {
            const Expansion& e = it->second;
            if (!e.finished) return sys::Error{"circular reference to " + name};
            if (depth - 1 + e.height > kMaxChain) return too_deep();
            return &e;
        }
        if (depth > kMaxChain) return too_deep();
        Expansion* e = &done_[name];
        if (auto st = substitute(raw_value(name), depth, *e); !st) return st.error();
        e->finished = true;
        return e;
    }

    static sys::Error too_deep() {
        return sys::Error{"references nested " + std::to_string(kMaxChain) + " deep"};
    }

    sys::Status append(std::string& out, std::string_view piece) {
        if (piece.size() > left_) return sys::Error{"expansion too large"};
        left_ -= piece.size();
        out.append(piece);
        return {};
    }

    // Replaces each reference by its name's expansion, searching again from
    // the start of the text so far: a "$" before a result that begins with
    // "{" opens a new reference. The text is read as a stack of pieces, the
    // results on top of what is left of the value, so that nothing is copied
    // twice.
    sys::Status substitute(std::string_view raw, std::size_t depth, Expansion& e) {
        std::string out;
        std::vector<std::string_view> pieces{raw};
        auto drop_empty = [&] {
            while (!pieces.empty() && pieces.back().empty()) pieces.pop_back();
        };
        for (drop_empty(); !pieces.empty(); drop_empty()) {
            std::string_view& top = pieces.back();
            if (!out.empty() && out.back() == '$' && top.front() == '{') {
                out.pop_back();
                top.remove_prefix(1);
            } else {
                std::size_t at = top.find("${");
                if (auto st = append(out, top.substr(0, at)); !st) return st;
                if (at == std::string_view::npos) {
                    top = {};
                    continue;
                }
                top.remove_prefix(at + 2);
            }
            std::string name;
            for (;;) {
                drop_empty();
                if (pieces.empty()) return sys::Error{"\"${\" without \"}\""};
                std::string_view& rest = pieces.back();
                std::size_t close = rest.find('}');
                name.append(rest.substr(0, close));
                if (close == std::string_view::npos) {
                    rest = {};
                    continue;
                }
                rest.remove_prefix(close + 1);
                break;
            }
            auto ref = expand(name, depth + 1);
            if (!ref) return ref.error();
            e.height = std::max(e.height, 1 + (*ref)->height);
            if (!(*ref)->text.empty()) pieces.push_back((*ref)->text);
        }
        e.text = std::move(out);
        return {};
    }

    std::vector<Entry>& entries_;  // raw values until expand_all ends
    std::unordered_map<std::string_view, std::size_t> keys_;
    std::unordered_map<std::string, Expansion> done_;  // node-based: results stay put
    std::size_t left_;
};

// The kept keys as nested maps: each part but the last names a map, created
// where missing and replacing anything else; the value goes under the last.
struct Part {
    std::string_view value;
    bool is_map = false;
    std::map<std::string_view, Part> parts;
};

void put(Part& root, std::string_view key, std::string_view value) {
    Part* at = &root;
    for (;;) {
        std::size_t dot = key.find('.');
        Part& next = at->parts[key.substr(0, dot)];
        if (dot == std::string_view::npos) {
            next = Part{value, false, {}};
            return;
        }
        if (!next.is_map) next = Part{{}, true, {}};
        at = &next;
        key.remove_prefix(dot + 1);
    }
}

sys::Status emit(const Part& map, Builder& b) {
    if (auto st = b.begin_map(); !st) return st;
    for (const auto& [k, v] : map.parts) {
        if (auto st = b.key(k); !st) return st;
        auto st = v.is_map ? emit(v, b) : b.value(Scalar::string(v.value));
        if (!st) return st;
    }
    return b.end();
}

}  // namespace

sys::Result<Tree> parse_properties(std::string_view bytes, const BuildOptions& options) {
    std::string fixed;
    const std::string_view text = properties::valid_text(bytes, fixed);
    Builder b(options);
    // Only the keys the builder keeps are held; a file with references needs
    // every raw value, so it is read again whole.
    properties::EntryList kept;
    bool references = false;
    auto st = properties::scan_lines(text, [&](std::string_view key, std::string_view value) -> sys::Status {
        if (auto st = check_depth(segments(key)); !st) return st;
        references = references || value.find("${") != std::string_view::npos;
        if (b.keeps(key)) kept.set(key, value);
        return {};
    });
    if (!st) return st.error();
    if (references) {
        auto entries = properties::read_lines(text);
        if (!entries) return entries.error();
        Expander expander(*entries, expansion_bound(bytes.size()));
        if (auto ex = expander.expand_all(); !ex) return ex.error();
        for (Entry& e : *entries)
            if (Entry* k = kept.find(e.key)) k->value = std::move(e.value);
    }
    Part root{{}, true, {}};
    for (const Entry& e : kept.entries()) put(root, e.key, e.value);
    if (auto st = emit(root, b); !st) return st.error();
    return b.finish();
}

}  // namespace configloader::formats
