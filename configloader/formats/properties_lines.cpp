// The line format of .properties files: keys, separators, escapes and
// continuation lines, read into entries before any expansion.
#include "configloader/formats/properties_lines.hpp"

#include <algorithm>
#include <functional>
#include <unordered_map>

#include "text/text.hpp"

namespace configloader::formats::properties {
namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\f'; }
bool is_eol(char c) { return c == '\n' || c == '\r'; }
bool ends_key(char c) { return is_blank(c) || is_eol(c) || c == ':' || c == '='; }

// The characters that end a run of plain text in a key or in a value.
struct Specials {
    // The cast keeps bytes from 0x80 up from becoming negative indexes where char is signed.
    explicit constexpr Specials(std::string_view chars) {
        for (char c : chars) is[static_cast<unsigned char>(c)] = true;
    }
    bool is[256] = {};
};
constexpr Specials kKeySpecials(" \t\f\r\n:=\\");
// Blanks, ":" and "=" are plain text here, so "a = b = c " has the value "b = c ", its last blank
// included.
constexpr Specials kValueSpecials("\r\n\\");

// Invalid bytes become U+FFFD up front; all the syntax is ASCII, so the
// scanner can then work on bytes.
std::string as_utf8(std::string_view s) {
    std::string out;
    out.reserve(s.size() + s.size() / 2);
    for (std::size_t i = 0; i < s.size();) {
        text::Decoded d = text::decode(s, i);
        if (d.invalid())
            text::append_utf8(out, text::kReplacement);
        else
            out.append(s.substr(i, d.size));
        i += d.size;
    }
    return out;
}

class Scanner {
public:
    explicit Scanner(std::string_view s) : s_(s) {}

    // Calls on_line(key, value) for each entry in file order; the views stay
    // valid until the next call.
    template <class OnLine>
    sys::Status lines(OnLine&& on_line) {
        for (;;) {
            skip_to_key();
            if (at_end()) return {};
            if (s_[pos_] == '#' || s_[pos_] == '!') {
                skip_comment();
                continue;
            }
            std::string_view key, value;
            if (auto st = scan(key, key_, kKeySpecials, true); !st) return st;
            if (key.empty()) return sys::Error{"empty key at byte " + std::to_string(pos_)};
            skip_separator();
            if (auto st = scan(value, value_, kValueSpecials, false); !st) return st;
            if (auto st = on_line(key, value); !st) return st;
        }
    }

private:
    bool at_end() const { return pos_ >= s_.size(); }

    // Blank and empty lines before a key or comment.
    void skip_to_key() {
        while (!at_end() && (is_blank(s_[pos_]) || is_eol(s_[pos_]))) ++pos_;
    }

    void skip_comment() {
        while (!at_end() && !is_eol(s_[pos_])) ++pos_;
    }

    void skip_blanks() {
        while (!at_end() && is_blank(s_[pos_])) ++pos_;
    }

    // Takes at most one ":" or "=", so "a==b" has the value "=b"; blanks alone separate too, as in
    // "a b". It stops at a line end, which leaves "a" on its own line with an empty value.
    void skip_separator() {
        skip_blanks();
        if (!at_end() && (s_[pos_] == ':' || s_[pos_] == '=')) ++pos_;
        skip_blanks();
    }

    // Appends the run of characters up to the next special one.
    void take_run(std::string& out, const Specials& specials) {
        std::size_t end = pos_;
        while (end < s_.size() && !specials.is[static_cast<unsigned char>(s_[end])]) ++end;
        out.append(s_.substr(pos_, end - pos_));
        pos_ = end;
    }

    // A key or a value: a view into the text where nothing in it is escaped
    // or continued, else the text built in `scratch`.
    sys::Status scan(std::string_view& out, std::string& scratch, const Specials& specials, bool is_key) {
        const std::size_t start = pos_;
        while (pos_ < s_.size() && !specials.is[static_cast<unsigned char>(s_[pos_])]) ++pos_;
        if (at_end() || s_[pos_] != '\\') {
            out = s_.substr(start, pos_ - start);
            if (!is_key && !at_end()) ++pos_;  // the line end
            return {};
        }
        scratch.assign(s_.substr(start, pos_ - start));
        auto st = is_key ? scan_key(scratch) : scan_value(scratch);
        out = scratch;
        return st;
    }

    sys::Status scan_key(std::string& key) {
        for (; !at_end() && !ends_key(s_[pos_]); take_run(key, kKeySpecials)) {
            ++pos_;  // the backslash
            if (auto st = scan_escape(key); !st) return st;
        }
        return {};
    }

    sys::Status scan_value(std::string& value) {
        for (; !at_end(); take_run(value, kValueSpecials)) {
            char c = s_[pos_++];
            if (is_eol(c)) return {};
            // Only the one line end is taken: after "\\\r\n" the line feed
            // ends the value.
            if (!at_end() && is_eol(s_[pos_])) {
                ++pos_;
                skip_blanks();
                continue;
            }
            if (auto st = scan_escape(value); !st) return st;
        }
        return {};
    }

    // The backslash has been taken.
    sys::Status scan_escape(std::string& out) {
        if (at_end()) return sys::Error{"backslash at the end of the file"};
        char c = s_[pos_++];
        switch (c) {
            case 't': out += '\t'; return {};
            case 'n': out += '\n'; return {};
            case 'r': out += '\r'; return {};
            case 'f': out += '\f'; return {};
            case 'u': return scan_unicode(out);
            // Any other character stands for itself without the backslash, which covers "\\", "\:"
            // and "\=".
            default: out += c; return {};
        }
    }

    sys::Status scan_unicode(std::string& out) {
        char32_t code = 0;
        for (int i = 0; i < 4; ++i) {
            int h = at_end() ? -1 : text::hex_digit_value(s_[pos_]);
            if (h < 0) return sys::Error{"invalid \\u escape at byte " + std::to_string(pos_)};
            code = code * 16 + static_cast<char32_t>(h);
            ++pos_;
        }
        text::append_utf8(out, code);  // a surrogate half has no UTF-8 form: U+FFFD
        return {};
    }

    std::string_view s_;
    std::size_t pos_ = 0;
    std::string key_, value_;
};

}  // namespace

std::string_view valid_text(std::string_view bytes, std::string& fixed) {
    if (text::valid(bytes)) return bytes;
    fixed = as_utf8(bytes);
    return fixed;
}

sys::Status scan_lines(std::string_view text, const std::function<sys::Status(std::string_view, std::string_view)>& on_line) {
    return Scanner(text).lines(on_line);
}

void EntryList::set(std::string_view key, std::string_view value) {
    auto [it, fresh] = index_.try_emplace(std::string(key), entries_.size());
    if (fresh)
        entries_.push_back(Entry{std::string(key), std::string(value)});
    else
        entries_[it->second].value.assign(value);
}

Entry* EntryList::find(const std::string& key) {
    auto it = index_.find(key);
    return it == index_.end() ? nullptr : &entries_[it->second];
}

sys::Result<std::vector<Entry>> read_lines(std::string_view bytes) {
    std::string fixed;
    EntryList list;
    auto st = scan_lines(valid_text(bytes, fixed), [&](std::string_view key, std::string_view value) -> sys::Status {
        list.set(key, value);
        return {};
    });
    if (!st) return st.error();
    return std::move(list.entries());
}

}  // namespace configloader::formats::properties
