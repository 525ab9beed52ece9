/*
 * Turns the bytes of a .properties text into a list of key and value entries, in order of first
 * appearance. read_lines makes the input valid UTF-8, then a Scanner walks it once with one
 * cursor, pos_, that its methods share. The order of calls matters: key, separator and value are
 * scanned in turn, each step starting where the last one stopped. Escapes and continued lines are
 * resolved here, while "${" passes through as plain text.
 */
#include "configloader/formats/properties_lines.hpp"

#include <algorithm>
#include <deque>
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

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Invalid bytes become U+FFFD up front; all the syntax is ASCII, so the
// scanner can then work on bytes.
std::string as_utf8(std::string_view s) {
    if (text::valid(s)) return std::string(s);
    std::string out;
    out.reserve(s.size() + s.size() / 2);
    for (std::size_t i = 0; i < s.size();) {
        text::Decoded d = text::decode(s, i);
        // A size of 1 marks an invalid byte; a U+FFFD really present in the input takes three
        // bytes and is copied like other text.
        if (d.rune == text::kReplacement && d.size == 1)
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

    sys::Result<std::vector<Entry>> entries() {
        std::deque<Entry> out;  // stays put, so that the index can view its keys
        std::unordered_map<std::string_view, std::size_t> index;
        index.reserve(std::count(s_.begin(), s_.end(), '\n') + 1);
        for (;;) {
            skip_to_key();
            if (at_end()) return std::vector<Entry>(std::make_move_iterator(out.begin()), std::make_move_iterator(out.end()));
            if (s_[pos_] == '#' || s_[pos_] == '!') {
                skip_comment();
                continue;
            }
            std::string key, value;
            if (auto st = scan_key(key); !st) return st.error();
            // Reached when a line starts with its separator, as in "=x".
            if (key.empty()) return sys::Error{"empty key at byte " + std::to_string(pos_)};
            skip_separator();
            if (auto st = scan_value(value); !st) return st.error();
            // A repeated key keeps its first place and takes the last value: a=1, b=2, a=3 gives
            // a=3, b=2.
            if (auto it = index.find(key); it != index.end()) {
                out[it->second].value = std::move(value);
                continue;
            }
            out.push_back(Entry{std::move(key), std::move(value)});
            // The view must be of the stored key: the local one has been moved from and ends with
            // this iteration.
            index.emplace(out.back().key, out.size() - 1);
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

    sys::Status scan_key(std::string& key) {
        // A run that stops at anything but the end of the key has met a backslash. Its escape is
        // appended unexamined, so "a\:b" is the key "a:b".
        for (take_run(key, kKeySpecials); !at_end() && !ends_key(s_[pos_]); take_run(key, kKeySpecials)) {
            ++pos_;  // the backslash
            if (auto st = scan_escape(key); !st) return st;
        }
        return {};
    }

    sys::Status scan_value(std::string& value) {
        for (take_run(value, kValueSpecials); !at_end(); take_run(value, kValueSpecials)) {
            char c = s_[pos_++];
            // Of "\r\n" only the first byte is taken; skip_to_key passes over the other.
            if (is_eol(c)) return {};
            // Only the one line end is taken: after "\\\r\n" the line feed
            // ends the value.
            if (!at_end() && is_eol(s_[pos_])) {
                ++pos_;
                // The indentation of a continued line is not part of the value: "1,\" followed by
                // "  2" gives "1,2".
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
            int h = at_end() ? -1 : hex_value(s_[pos_]);
            if (h < 0) return sys::Error{"invalid \\u escape at byte " + std::to_string(pos_)};
            code = code * 16 + static_cast<char32_t>(h);
            ++pos_;
        }
        text::append_utf8(out, code);  // a surrogate half has no UTF-8 form: U+FFFD
        return {};
    }

    std::string_view s_;
    std::size_t pos_ = 0;
};

}  // namespace

sys::Result<std::vector<Entry>> read_lines(std::string_view bytes) {
    // The scanner only views this string, so it must live until entries() returns; the entries own
    // their text.
    std::string s = as_utf8(bytes);
    return Scanner(s).entries();
}

}  // namespace configloader::formats::properties
