// The dotenv reader: one entry per line, values unquoted, unescaped and
// expanded in a fixed order.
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

// White space as the entry grammar knows it: ASCII, no vertical tab.
bool is_ws(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }
bool is_key_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.';
}
bool is_name_char(char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'; }
bool is_quote(char c) { return c == '"' || c == '\''; }

// Unicode white space at the start, for lines that are not entries.
std::string_view trim_left_unicode(std::string_view s) {
    while (!s.empty()) {
        text::Decoded d = text::decode(s);
        if (!text::is_space(d.rune)) break;
        s.remove_prefix(d.size);
    }
    return s;
}

struct Match {
    std::string_view key;
    std::string_view value;
};

// Matches one line against the entry grammar:
//   ws* ("export" ws+)? key (ws* "=" ws* | ":" ws) value? ws* ("#" ...)?
// where a quoted value runs to the last closing quote after which only that
// tail follows, and an unquoted one to the first "#". Pieces cut from values
// may hold line feeds, which a comment does not span.
class EntryMatcher {
public:
    explicit EntryMatcher(std::string_view s) : s_(s), n_(s.size()) {
        next_solid_.resize(n_ + 1);
        next_hash_or_nl_.resize(n_ + 1);
        next_solid_[n_] = next_hash_or_nl_[n_] = n_;
        for (std::size_t p = n_; p-- > 0;) {
            next_solid_[p] = is_ws(s_[p]) ? next_solid_[p + 1] : p;
            next_hash_or_nl_[p] = (s_[p] == '#' || s_[p] == '\n') ? p : next_hash_or_nl_[p + 1];
        }
        last_nl_ = s_.rfind('\n');
    }

    std::optional<Match> match() const {
        std::size_t i = next_solid_[0];
        if (s_.substr(i).starts_with("export") && i + 6 < n_ && is_ws(s_[i + 6]))
            if (auto m = from_key(next_solid_[i + 6])) return m;
        return from_key(i);
    }

private:
    // Only white space and an optional comment from p to the end.
    bool tail_at(std::size_t p) const {
        std::size_t r = next_solid_[p];
        return r == n_ || (s_[r] == '#' && (last_nl_ == std::string_view::npos || r > last_nl_));
    }

    std::optional<Match> from_key(std::size_t p) const {
        std::size_t e = p;
        while (e < n_ && is_key_char(s_[e])) ++e;
        if (e == p) return std::nullopt;
        std::string_view key = s_.substr(p, e - p);
        std::size_t q = next_solid_[e];
        if (q < n_ && s_[q] == '=') {
            auto v = value_at(next_solid_[q + 1]);
            if (!v) return std::nullopt;
            return Match{key, *v};
        }
        // ":" and one white-space character, or more if nothing fits otherwise.
        if (e + 1 < n_ && s_[e] == ':' && is_ws(s_[e + 1])) {
            for (q = e + 2;; ++q) {
                if (auto v = value_at(q)) return Match{key, *v};
                if (q >= n_ || !is_ws(s_[q])) break;
            }
        }
        return std::nullopt;
    }

    std::optional<std::string_view> value_at(std::size_t q) const {
        if (q < n_ && is_quote(s_[q])) {
            for (std::size_t c = n_; --c > q;)
                if (s_[c] == s_[q] && tail_at(c + 1)) return s_.substr(q, c + 1 - q);
        }
        if (q < n_) {
            std::size_t u = next_hash_or_nl_[q];
            if (u > q && tail_at(u)) return s_.substr(q, u - q);
        }
        if (tail_at(q)) return std::string_view();
        return std::nullopt;
    }

    std::string_view s_;
    std::size_t n_;
    std::vector<std::size_t> next_solid_;       // first position >= p that is not white space
    std::vector<std::size_t> next_hash_or_nl_;  // first "#" or line feed at or after p
    std::size_t last_nl_;
};

std::string replace_all(std::string_view s, std::string_view from, std::string_view to) {
    std::string out;
    for (;;) {
        std::size_t at = s.find(from);
        out.append(s.substr(0, at));
        if (at == std::string_view::npos) return out;
        out.append(to);
        s.remove_prefix(at + from.size());
    }
}

// A backslash goes from before any character but "$".
std::string unescape(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 1 < s.size() && s[i + 1] != '$') ++i;
        out += s[i];
    }
    return out;
}

class Reader {
public:
    explicit Reader(std::size_t bound) : left_(bound) {}

    sys::Status read_line(std::string_view line) {
        auto first = entry(line);
        if (!first) return first.error();
        if (!*first) {
            std::string_view rest = trim_left_unicode(line);
            if (rest.empty() || rest.front() == '#') return {};
            return sys::Error{"not an entry: " + std::string(line.substr(0, 80))};
        }
        // Pieces after carriage returns are lines of their own, read before
        // the entry that holds them is stored. A stack, not recursion: a
        // piece's value can bring pieces again.
        std::vector<Entry> stack;
        stack.push_back(std::move(**first));
        while (!stack.empty()) {
            Entry& top = stack.back();
            if (top.next_piece < top.value.size()) {
                std::size_t end = std::min(top.value.find('\r', top.next_piece), top.value.size());
                std::string piece = top.value.substr(top.next_piece, end - top.next_piece);
                top.next_piece = end + 1;
                auto more = entry(piece);
                if (!more) return more.error();
                if (*more) stack.push_back(std::move(**more));  // invalidates top
                continue;
            }
            top.value.resize(top.cut);
            values_[std::move(top.key)] = std::move(top.value);
            stack.pop_back();
        }
        return {};
    }

    sys::Status emit(Builder& b) const {
        if (auto st = b.begin_map(); !st) return st;
        for (const auto& [k, v] : values_) {
            if (auto st = b.key(k); !st) return st;
            if (auto st = b.value(Scalar::string(v)); !st) return st;
        }
        return b.end();
    }

private:
    struct Entry {
        std::string key;
        std::string value;        // the whole of it; the entry keeps value[0, cut)
        std::size_t cut = 0;
        std::size_t next_piece = 0;  // where the next carriage-return piece starts
    };

    // The entry of a line, nothing when the line is none, or a failure when
    // expansion would pass the bound.
    sys::Result<std::optional<Entry>> entry(std::string_view line) {
        auto m = EntryMatcher(line).match();
        if (!m) return std::optional<Entry>();
        bool double_quoted = m->value.starts_with('"');
        bool single_quoted = m->value.starts_with('\'');

        std::string_view v = m->value;
        while (!v.empty() && v.front() == ' ') v.remove_prefix(1);
        while (!v.empty() && v.back() == ' ') v.remove_suffix(1);
        if (v.size() >= 2 && is_quote(v.front()) && is_quote(v.back())) v = v.substr(1, v.size() - 2);
        std::string value(v);
        if (double_quoted) value = unescape(replace_all(replace_all(value, "\\n", "\n"), "\\r", "\r"));
        auto expanded = expand(value, single_quoted);
        if (!expanded) return expanded.error();

        Entry e{std::string(m->key), std::move(*expanded)};
        e.cut = e.next_piece = e.value.size();
        if (!double_quoted && e.value.find('=') != std::string::npos) {
            std::size_t cr = e.value.find('\r');
            if (cr != std::string::npos) {
                e.cut = cr;
                e.next_piece = cr + 1;
            }
        }
        return std::optional<Entry>(std::move(e));
    }

    std::string_view lookup(std::string_view name) const {
        if (auto it = values_.find(std::string(name)); it != values_.end()) return it->second;
        return sys::getenv(name).value_or(std::string_view());
    }

    // $NAME and ${NAME}, a brace on either side taken along; "\$" keeps the
    // reference as text, also where nothing else is expanded.
    sys::Result<std::string> expand(std::string_view s, bool single_quoted) {
        std::string out;
        auto add = [&](std::string_view piece) -> bool {
            if (piece.size() > left_ - std::min(left_, out.size())) return false;
            out.append(piece);
            return true;
        };
        std::size_t i = 0;
        while (i < s.size()) {
            bool escaped = s[i] == '\\' && i + 1 < s.size() && s[i + 1] == '$';
            if (!escaped && s[i] != '$') {
                std::size_t next = std::min(s.find_first_of("\\$", i + 1), s.size());
                if (!add(s.substr(i, next - i))) return too_large();
                i = next;
                continue;
            }
            std::size_t j = escaped ? i + 2 : i + 1;
            if (j < s.size() && s[j] == '{') ++j;
            std::size_t name_start = j;
            while (j < s.size() && is_name_char(s[j])) ++j;
            std::string_view name = s.substr(name_start, j - name_start);
            if (j < s.size() && s[j] == '}') ++j;
            std::string_view ref = s.substr(i, j - i);
            bool ok = escaped                          ? add(ref.substr(1))
                      : (single_quoted || name.empty()) ? add(ref)
                                                        : add(lookup(name));
            if (!ok) return too_large();
            i = j;
        }
        left_ -= out.size();
        return out;
    }

    static sys::Error too_large() { return sys::Error{"expansion too large"}; }

    std::unordered_map<std::string, std::string> values_;
    std::size_t left_;
};

}  // namespace

sys::Result<Tree> parse_dotenv(std::string_view bytes, const BuildOptions& options) {
    sys::StringReader src(bytes);
    sys::LineReader lines(src);
    // Each line can double what an earlier one holds (B=$A$A), and each
    // carriage-return piece can bring more pieces.
    Reader reader(expansion_bound(bytes.size()));
    std::string_view line;
    for (bool first = true; lines.next(line); first = false) {
        if (first && line.starts_with("\xEF\xBB\xBF")) line.remove_prefix(3);
        if (auto st = reader.read_line(line); !st) return st.error();
    }
    // A line too long for the line reader ends the file there, silently.
    Builder b(options);
    if (auto st = reader.emit(b); !st) return st.error();
    return b.finish();
}

}  // namespace configloader::formats
