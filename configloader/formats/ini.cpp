// The INI reader: sections of keys, delivered as flat "section.key" entries,
// with %(name)s substitution.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include "configloader/formats/builder.hpp"
#include "configloader/formats/formats.hpp"
#include "text/text.hpp"

namespace configloader::formats {
namespace {

constexpr std::string_view kDefault = "DEFAULT";
constexpr int kMaxReplacements = 99;

bool is_space_at(std::string_view s, std::size_t pos, std::size_t& size) {
    text::Decoded d = text::decode(s, pos);
    size = d.size;
    return !d.invalid() && text::is_space(d.rune);
}

std::string_view trim_left(std::string_view s) {
    for (std::size_t size; !s.empty() && is_space_at(s, 0, size);) s.remove_prefix(size);
    return s;
}

std::string_view trim(std::string_view s) {
    s = trim_left(s);
    while (!s.empty()) {
        // The last character: back over continuation bytes to its first byte.
        std::size_t start = s.size() - 1;
        for (int k = 0; k < 3 && start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80; ++k) --start;
        std::size_t size;
        if (!is_space_at(s, start, size) || start + size != s.size()) break;
        s.remove_suffix(size);
    }
    return s;
}

// Exactly two of the quote, as the first and the last character.
bool surrounded_by(std::string_view s, char quote) {
    return s.size() >= 2 && s.front() == quote && s.back() == quote && s.find(quote, 1) == s.size() - 1;
}

std::string_view skip_mark(std::string_view s) {
    if (s.starts_with("\xFE\xFF") || s.starts_with("\xFF\xFE")) return s.substr(2);
    if (s.starts_with("\xEF\xBB\xBF")) return s.substr(3);
    return s;
}

struct Key {
    std::size_t section;
    std::string name;
    std::string value;  // raw: as read, before substitution
};

struct Section {
    std::string name;
    std::vector<std::size_t> keys;  // in order of first appearance
    std::optional<std::vector<std::size_t>> ancestors;
    int dashes = 0;  // keys named "-" so far
};

struct KeyName {
    std::string name;
    std::size_t offset;  // where the value begins
};

class Ini {
public:
    explicit Ini(std::string_view s) : s_(s) { section(kDefault); }

    sys::Status parse() {
        std::size_t current = 0;
        while (!eof_) {
            std::string_view line = trim_left(read_line());
            if (line.empty() || line.front() == '#' || line.front() == ';') continue;
            if (line.front() == '[') {
                std::size_t close = line.rfind(']');
                if (close == std::string_view::npos) return sys::Error{"section header without \"]\""};
                if (close == 1) return sys::Error{"empty section name"};
                current = section(line.substr(1, close - 1));
                continue;
            }
            auto key = key_name(line);
            if (!key) return key.error();
            // Numbered per section: a repeated header goes on counting.
            if (key->name == "-") key->name = std::string("#").append(std::to_string(++sections_[current].dashes));
            auto value = read_value(line.substr(key->offset));
            if (!value) return value.error();
            if (key->name.empty()) return sys::Error{"empty key name"};
            set(current, std::move(key->name), std::move(*value));
        }
        return {};
    }

    // All that substitution builds for one file, every step of every value,
    // is bounded: a value that refers to itself twice doubles at each of its
    // 99 steps.
    sys::Status emit(std::size_t bound, Builder& b) {
        left_ = bound;
        std::vector<std::string> values(keys_.size());
        for (std::size_t i = 0; i < keys_.size(); ++i) {
            auto v = substitute(keys_[i]);
            if (!v) return v.error();
            values[i] = std::move(*v);
        }
        // Flat keys that coincide: the later section wins, as the builder
        // lets the later of equal keys win.
        if (auto st = b.begin_map(); !st) return st;
        for (const Section& sec : sections_)
            for (std::size_t k : sec.keys) {
                if (auto st = b.key(sec.name + "." + keys_[k].name); !st) return st;
                if (auto st = b.value(Scalar::string(values[k])); !st) return st;
            }
        return b.end();
    }

private:
    // The next line with its line feed, if it has one.
    std::string_view read_line() {
        std::size_t nl = s_.find('\n', pos_);
        std::size_t end = nl == std::string_view::npos ? s_.size() : nl + 1;
        if (nl == std::string_view::npos) eof_ = true;
        std::string_view line = s_.substr(pos_, end - pos_);
        pos_ = end;
        return line;
    }

    std::size_t section(std::string_view name) {
        auto [it, fresh] = section_index_.try_emplace(std::string(name), sections_.size());
        if (fresh) sections_.push_back(Section{std::string(name), {}, std::nullopt, 0});
        return it->second;
    }

    void set(std::size_t sec, std::string name, std::string value) {
        auto& in_sections = by_name_[name];
        auto [it, fresh] = in_sections.try_emplace(sec, keys_.size());
        if (!fresh) {
            keys_[it->second].value = std::move(value);
            return;
        }
        sections_[sec].keys.push_back(keys_.size());
        keys_.push_back(Key{sec, std::move(name), std::move(value)});
    }

    // The key, bare or in quotes ("...", """...""" or `...`), and where the
    // value after its "=" or ":" begins.
    static sys::Result<KeyName> key_name(std::string_view line) {
        std::string_view quote;
        if (line.front() == '"')
            quote = line.size() > 6 && line.starts_with("\"\"\"") ? "\"\"\"" : "\"";
        else if (line.front() == '`')
            quote = "`";
        if (!quote.empty()) {
            std::size_t close = line.find(quote, quote.size());
            if (close == std::string_view::npos) return sys::Error{"key without its closing quote"};
            std::size_t sep = line.find_first_of("=:", close + quote.size());
            if (sep == std::string_view::npos) return sys::Error{"key line without \"=\" or \":\""};
            return KeyName{std::string(trim(line.substr(quote.size(), close - quote.size()))), sep + 1};
        }
        std::size_t sep = line.find_first_of("=:");
        if (sep == std::string_view::npos) return sys::Error{"key line without \"=\" or \":\""};
        if (sep == 0) return sys::Error{"empty key name"};
        return KeyName{std::string(trim(line.substr(0, sep))), sep + 1};
    }

    sys::Result<std::string> read_value(std::string_view in) {
        std::string_view line = trim_left(in);
        if (line.empty()) return std::string();
        std::string_view quote;
        if (line.size() > 3 && line.starts_with("\"\"\""))
            quote = "\"\"\"";
        else if (line.front() == '`')
            quote = "`";
        if (!quote.empty()) {
            std::string_view body = line.substr(quote.size());
            std::size_t close = body.rfind(quote);
            if (close == std::string_view::npos) return read_quoted_lines(body, quote);
            return std::string(body.substr(0, close));
        }
        line = trim(line);
        if (line.back() == '\\') return read_continued_lines(line.substr(0, line.size() - 1));
        if (std::size_t comment = line.find_first_of("#;"); comment != std::string_view::npos)
            line = trim(line.substr(0, comment));
        if (surrounded_by(line, '\'') || surrounded_by(line, '"')) line = line.substr(1, line.size() - 2);
        return std::string(line);
    }

    // Up to the last closing quote of the first line that has one; the line
    // ends in between are kept as they are.
    sys::Result<std::string> read_quoted_lines(std::string_view first, std::string_view quote) {
        std::string value(first);
        for (;;) {
            std::string_view next = read_line();
            if (std::size_t close = next.rfind(quote); close != std::string_view::npos) {
                value.append(next.substr(0, close));
                return value;
            }
            value.append(next);
            if (eof_) return sys::Error{"value without its closing quote"};
        }
    }

    std::string read_continued_lines(std::string_view first) {
        std::string value(first);
        for (;;) {
            std::string_view next = trim(read_line());
            if (next.empty()) return value;
            value.append(next);
            if (value.back() != '\\') return value;
            value.pop_back();
        }
    }

    // Existing sections whose names are this one's cut at a ".", nearest
    // first. Names are kept as paths of their dot-separated parts, so that a
    // long dotted name costs its length to look up, not its length squared.
    const std::vector<std::size_t>& ancestors(std::size_t sec) {
        if (nodes_.empty()) index_paths();
        Section& s = sections_[sec];
        if (!s.ancestors) {
            std::vector<std::size_t> found;
            std::size_t node = 0;
            std::string_view rest = s.name;
            for (std::size_t dot; (dot = rest.find('.')) != std::string_view::npos; rest.remove_prefix(dot + 1)) {
                node = paths_.at(Step{node, rest.substr(0, dot)});
                if (nodes_[node] != kNone) found.push_back(nodes_[node]);
            }
            std::reverse(found.begin(), found.end());
            s.ancestors = std::move(found);
        }
        return *s.ancestors;
    }

    void index_paths() {
        nodes_.push_back(kNone);  // the root: the empty path
        for (std::size_t i = 0; i < sections_.size(); ++i) {
            std::size_t node = 0;
            std::string_view rest = sections_[i].name;
            for (;;) {
                std::size_t dot = rest.find('.');
                auto [it, fresh] = paths_.try_emplace(Step{node, rest.substr(0, dot)}, nodes_.size());
                if (fresh) nodes_.push_back(kNone);
                node = it->second;
                if (dot == std::string_view::npos) break;
                rest.remove_prefix(dot + 1);
            }
            nodes_[node] = i;
        }
    }

    // The raw value that a reference in key k names, if any.
    std::optional<std::string_view> lookup(const Key& k, std::string_view name) {
        auto it = by_name_.find(std::string(name));
        if (it == by_name_.end()) return std::nullopt;
        auto in = [&](std::size_t sec) -> std::optional<std::string_view> {
            if (auto f = it->second.find(sec); f != it->second.end()) return std::string_view(keys_[f->second].value);
            return std::nullopt;
        };
        if (name != k.name) {
            if (auto v = in(k.section)) return v;
            for (std::size_t a : ancestors(k.section))
                if (auto v = in(a)) return v;
        }
        return in(0);
    }

    sys::Result<std::string> substitute(const Key& k) {
        std::string value = k.value;
        for (int step = 0; step < kMaxReplacements; ++step) {
            auto ref = first_reference(value);
            if (!ref) break;
            auto target = lookup(k, ref->name);
            if (!target) break;
            auto next = replace_every(value, *ref, *target);
            if (!next) return next.error();
            value = std::move(*next);
        }
        return value;
    }

    struct Reference {
        std::size_t at;
        std::string_view name;
        std::size_t size() const { return name.size() + 4; }
    };

    // The leftmost %(name)s: the name runs to the first ")" and is not empty.
    static std::optional<Reference> first_reference(std::string_view v) {
        for (std::size_t from = 0;;) {
            std::size_t at = v.find("%(", from);
            if (at == std::string_view::npos) return std::nullopt;
            std::size_t close = v.find(')', at + 2);
            if (close == std::string_view::npos) return std::nullopt;
            if (close > at + 2 && close + 1 < v.size() && v[close + 1] == 's')
                return Reference{at, v.substr(at + 2, close - at - 2)};
            from = close + 1;  // every "%(" before this ")" fails the same way
        }
    }

    // Every occurrence of the reference's text, left to right.
    sys::Result<std::string> replace_every(std::string_view v, const Reference& ref, std::string_view with) {
        std::vector<std::size_t> hits;
        std::size_t close = 0;  // the first ")" after the current candidate's "%("
        for (std::size_t from = ref.at; (from = v.find("%(", from)) != std::string_view::npos;) {
            if (close < from + 2) {
                close = v.find(')', from + 2);
                if (close == std::string_view::npos) break;
            }
            if (close == from + 2 + ref.name.size() && close + 1 < v.size() && v[close + 1] == 's' &&
                v.compare(from + 2, ref.name.size(), ref.name) == 0) {
                hits.push_back(from);
                from += ref.size();
            } else {
                from += 1;
            }
        }
        std::size_t size = v.size() - hits.size() * ref.size();
        if (!hits.empty() && with.size() > (left_ - std::min(left_, size)) / hits.size())
            return sys::Error{"substitution too large"};
        size += hits.size() * with.size();
        if (size > left_) return sys::Error{"substitution too large"};
        left_ -= size;
        std::string out;
        out.reserve(size);
        std::size_t done = 0;
        for (std::size_t h : hits) {
            out.append(v.substr(done, h - done));
            out.append(with);
            done = h + ref.size();
        }
        out.append(v.substr(done));
        return out;
    }

    std::string_view s_;
    std::size_t pos_ = 0;
    bool eof_ = false;
    std::vector<Section> sections_;  // DEFAULT first, then in order of first appearance
    std::unordered_map<std::string, std::size_t> section_index_;
    // Section names as paths of parts: (node, part) -> node, and for each
    // node the section of that name, if there is one.
    struct Step {
        std::size_t node;
        std::string_view part;
        bool operator==(const Step&) const = default;
    };
    struct StepHash {
        std::size_t operator()(const Step& s) const {
            return std::hash<std::string_view>()(s.part) ^ (s.node * 0x9E3779B97F4A7C15ull);
        }
    };
    static constexpr std::size_t kNone = SIZE_MAX;
    std::unordered_map<Step, std::size_t, StepHash> paths_;
    std::vector<std::size_t> nodes_;
    std::vector<Key> keys_;
    // For each key name, the sections that have it and the key's index.
    std::unordered_map<std::string, std::unordered_map<std::size_t, std::size_t>> by_name_;
    std::size_t left_ = 0;
};

}  // namespace

sys::Result<Tree> parse_ini(std::string_view bytes, const BuildOptions& options) {
    Ini ini(skip_mark(bytes));
    if (auto st = ini.parse(); !st) return st.error();
    Builder b(options);
    if (auto st = ini.emit(expansion_bound(bytes.size()), b); !st) return st.error();
    return b.finish();
}

}  // namespace configloader::formats
