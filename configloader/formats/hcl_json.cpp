// HCL's JSON form: one JSON object (RFC 8259) whose members are the items,
// delivered in the same shapes as the HCL syntax.
#include <string>

#include "configloader/formats/hcl_internal.hpp"
#include "text/text.hpp"

namespace configloader::formats::hcl {

namespace {

// A recursive descent parser with one cursor, pos_. Each parse method for a value starts on the
// first character of its construct and, on success, leaves the cursor just behind the last one. A
// failure goes straight up to the caller without any attempt to recover.
class JsonFormParser {
public:
    explicit JsonFormParser(std::string_view src) : src_(src) {}

    // The top-level object is returned as a bare map, not wrapped in a list as an object under a
    // key is. Only white space may follow it.
    sys::Result<Item> parse_document() {
        skip_white_space();
        if (!at('{')) return fail("expected '{'");
        auto top = parse_object();
        if (!top) return top;
        skip_white_space();
        if (pos_ != src_.size()) return fail("content after the top-level object");
        return top;
    }

private:
    // The elements of an object or an array after its opening character,
    // separated by commas, up to its closing character; parse_one reads one.
    template <class ParseOne>
    sys::Status parse_elements(char close, std::string_view expected, ParseOne parse_one) {
        // The depth is checked while the cursor is still on the opening character, so a "too deep"
        // error points there. The failing paths below skip leave(), which does no harm because a
        // failure ends the whole parse.
        if (auto s = enter(); !s) return s;
        ++pos_;
        skip_white_space();
        // This test lets an empty object or array through. It is made only before the first
        // element.
        if (!at(close)) {
            for (;;) {
                if (auto s = parse_one(); !s) return s;
                skip_white_space();
                if (at(close)) break;
                if (!at(',')) return fail(expected);
                // The loop does not look for the closing character after a comma, so in "[1,]" the
                // element reader meets "]" and fails with "expected a value".
                ++pos_;  // a comma: another element must follow
            }
        }
        ++pos_;
        leave();
        return {};
    }

    // "{" members "}" as the object's map; a member named again replaces
    // the earlier one.
    sys::Result<Item> parse_object() {
        // Members are only set, never gathered, so repeated names do not build up a list here.
        MapBuilder members;
        auto st = parse_elements('}', "expected ',' or '}' in an object", [&]() -> sys::Status {
            skip_white_space();
            if (!at('"')) return fail("expected a member name");
            auto name = parse_string();
            if (!name) return name.error();
            skip_white_space();
            if (!at(':')) return fail("expected ':' after the member name");
            ++pos_;
            // With false, an object comes back inside a list. So {"a": {"b": 1}} and {"a": [{"b":
            // 1}]} give the same items: "a" holds a list with the one map.
            auto value = parse_value(false);
            if (!value) return value.error();
            members.set(std::move(*name), std::move(*value));
            return {};
        });
        if (!st) return st.error();
        return members.finish();
    }

    // An object as a member's value is a list holding its map, as a block
    // is; as an array element it is the map itself.
    sys::Result<Item> parse_value(bool in_array) {
        skip_white_space();
        if (pos_ >= src_.size()) return fail("expected a value");
        switch (src_[pos_]) {
            case '{': {
                auto map = parse_object();
                // The failure test stands first because the map may only be taken out of a
                // successful result; a failure is passed on as it is.
                if (!map || in_array) return map;
                return as_value(std::move(*map));
            }
            case '[': return parse_array();
            case '"': {
                auto s = parse_string();
                if (!s) return s.error();
                return Item::string(std::move(*s));
            }
            case 't': return parse_word("true", Item::boolean(true));
            case 'f': return parse_word("false", Item::boolean(false));
            // The HCL syntax has no null; it reads as the empty text.
            case 'n': return parse_word("null", Item::string(""));
            // Any other character lands here too. With no digit to read, parse_number reports
            // "expected a value".
            default: return parse_number();
        }
    }

    sys::Result<Item> parse_array() {
        Item list = Item::make_list();
        auto st = parse_elements(']', "expected ',' or ']' in an array", [&]() -> sys::Status {
            // With true, objects stay plain maps as elements; wrapping them would add a list level
            // around each one.
            auto element = parse_value(true);
            if (!element) return element.error();
            list.list.push_back(std::move(*element));
            return {};
        });
        if (!st) return st.error();
        return list;
    }

    sys::Result<std::string> parse_string() {
        // The cursor is on the opening quote. Its position is kept so that a string without an end
        // is reported where it begins, not at the end of the input.
        std::size_t start = pos_++;
        std::string out;
        while (true) {
            if (pos_ >= src_.size()) return error_at(src_, start, "string not terminated");
            char c = src_[pos_];
            if (c == '"') break;
            // The cast matters where char is signed: bytes of 0x80 and above would be negative
            // there and pass for control characters. Characters beyond ASCII are copied byte by
            // byte.
            if (static_cast<unsigned char>(c) < 0x20) return fail("control character in a string");
            if (c != '\\') {
                out += c;
                ++pos_;
                continue;
            }
            if (auto s = parse_escape(out); !s) return s.error();
        }
        ++pos_;
        return out;
    }

    sys::Status parse_escape(std::string& out) {
        // The cursor is on the backslash. Errors are reported at that position, even when the
        // fault shows up several characters later.
        std::size_t at_backslash = pos_++;
        if (pos_ >= src_.size()) return error_at(src_, at_backslash, "string not terminated");
        char c = src_[pos_++];
        switch (c) {
            case '"': out += '"'; return sys::Status::success();
            case '\\': out += '\\'; return sys::Status::success();
            case '/': out += '/'; return sys::Status::success();
            case 'b': out += '\b'; return sys::Status::success();
            case 'f': out += '\f'; return sys::Status::success();
            case 'n': out += '\n'; return sys::Status::success();
            case 'r': out += '\r'; return sys::Status::success();
            case 't': out += '\t'; return sys::Status::success();
            case 'u': break;
            default: return error_at(src_, at_backslash, "illegal escape");
        }
        auto unit = parse_hex4();
        if (!unit) return error_at(src_, at_backslash, "\\u needs four hexadecimal digits");
        char32_t rune = *unit;
        // A low half may only appear behind a high one, where the code below reads it, so one met
        // first is an error.
        if (rune >= 0xDC00 && rune <= 0xDFFF) return error_at(src_, at_backslash, "lone low surrogate");
        if (rune >= 0xD800 && rune <= 0xDBFF) {
            if (src_.substr(pos_, 2) != "\\u") return error_at(src_, at_backslash, "lone high surrogate");
            pos_ += 2;
            auto low = parse_hex4();
            if (!low || *low < 0xDC00 || *low > 0xDFFF) {
                return error_at(src_, at_backslash, "high surrogate without its low half");
            }
            rune = 0x10000 + ((rune - 0xD800) << 10) + (*low - 0xDC00);
        }
        text::append_utf8(out, rune);
        return sys::Status::success();
    }

    // The cursor moves only when all four digits were read, and stays where it was on failure.
    std::optional<char32_t> parse_hex4() {
        if (pos_ + 4 > src_.size()) return std::nullopt;
        char32_t v = 0;
        for (int i = 0; i < 4; ++i) {
            int d = text::hex_digit_value(src_[pos_ + i]);
            if (d < 0) return std::nullopt;
            v = v * 16 + static_cast<char32_t>(d);
        }
        pos_ += 4;
        return v;
    }

    // -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)? : a fraction or an
    // exponent makes a float, anything else an integer.
    sys::Result<Item> parse_number() {
        std::size_t start = pos_;
        auto digits = [&] {
            std::size_t from = pos_;
            while (pos_ < src_.size() && src_[pos_] >= '0' && src_[pos_] <= '9') ++pos_;
            return pos_ - from;
        };
        if (at('-')) ++pos_;
        // Kept apart from start so that the leading-zero test looks at the first digit and not at
        // the sign: "-01" is refused, "-0" and "0.5" are not.
        std::size_t int_start = pos_;
        std::size_t n = digits();
        if (n == 0) return error_at(src_, start, "expected a value");
        // This also keeps octal out of the JSON form, since to_integer would read "010" as 8.
        if (n > 1 && src_[int_start] == '0') return error_at(src_, start, "number with a leading zero");
        bool is_float = false;
        if (at('.')) {
            ++pos_;
            // Unlike in the HCL syntax, "1." is an error here.
            if (digits() == 0) return error_at(src_, start, "fraction without digits");
            is_float = true;
        }
        if (at('e') || at('E')) {
            ++pos_;
            if (at('+') || at('-')) ++pos_;
            if (digits() == 0) return error_at(src_, start, "exponent without digits");
            is_float = true;
        }
        std::string_view text = src_.substr(start, pos_ - start);
        if (is_float) {
            // A value such as "1e2" is a float, 100.0, even though it is whole. "1e400" overflows
            // and fails, while a number too small for a double does not.
            auto v = to_float(text);
            if (!v) return error_at(src_, start, "number out of range");
            return Item::floating(*v);
        }
        auto v = to_integer(text);
        if (!v) return error_at(src_, start, "integer out of range");
        return Item::integer(*v);
    }

    sys::Result<Item> parse_word(std::string_view word, Item value) {
        // Only the word's own characters are compared. In "truex" the word matches, and the "x"
        // then fails in the caller, which expects a comma or a closing character.
        if (src_.substr(pos_, word.size()) != word) return fail("expected a value");
        pos_ += word.size();
        return value;
    }

    // These are the same four characters that is_json_form skips before it looks for the brace.
    void skip_white_space() {
        while (pos_ < src_.size()) {
            char c = src_[pos_];
            if (c != ' ' && c != '\t' && c != '\n' && c != '\r') break;
            ++pos_;
        }
    }

    bool at(char c) const { return pos_ < src_.size() && src_[pos_] == c; }

    sys::Status enter() {
        // The parser recurses by nesting, so the builder's bound on levels
        // holds here already.
        if (auto st = check_depth(++depth_); !st) return fail(st.error().message);
        return sys::Status::success();
    }
    void leave() { --depth_; }

    sys::Error fail(std::string_view what) const { return error_at(src_, pos_, what); }

    // A view, not a copy: the source must outlive the parser. The items own their strings, so they
    // do not depend on it.
    std::string_view src_;
    std::size_t pos_ = 0;
    // The number of objects and arrays now open: enter() raises it and leave() lowers it once the
    // closing character is read.
    std::size_t depth_ = 0;
};

}  // namespace

sys::Result<Item> parse_json_form(std::string_view src) { return JsonFormParser(src).parse_document(); }

}  // namespace configloader::formats::hcl
