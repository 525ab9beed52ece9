// The scanner: cuts a template text into items, one at a time, on demand.
// Items point into the text; nothing is allocated per item. Internal to the
// template engine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace templating {

enum class ItemKind : std::uint8_t {
    Error,       // the scanner's message is message(); nothing follows it
    EndOfInput,
    Text,
    LeftDelim,
    RightDelim,
    Bool,
    Name,
    Field,
    Variable,
    Number,
    Complex,
    CharConstant,
    String,
    RawString,
    LeftParen,
    RightParen,
    Pipe,
    Assign,
    Declare,
    Char,
    // keywords, the dot among them
    Block,
    Define,
    Dot,
    Else,
    End,
    If,
    Nil,
    Range,
    Template,
    With,
};

constexpr bool is_keyword(ItemKind k) { return k >= ItemKind::Block; }

// An item: the bytes it covers, or for an error item the place where the
// failing item began (its line is the error's line). Blanks inside an
// action make no item of their own: the item after them is spaced. Sixteen
// bytes, so that it travels in registers; a text or raw string of 4 GiB or
// more has kLongItem as its size, and Scanner::text tells its bytes.
struct Item {
    const char* begin = nullptr;
    std::uint32_t size = 0;
    ItemKind kind = ItemKind::EndOfInput;
    bool spaced = false;
    std::uint8_t unused[2] = {};

    std::string_view text() const { return {begin, size}; }
};

constexpr std::uint32_t kLongItem = 0xFFFFFFFF;

// Hands out the items of one text. After the end-of-input item or an error
// item it keeps handing out that same item.
class Scanner {
public:
    explicit Scanner(std::string_view text) : in_(text) {}
    Scanner(const Scanner&) = delete;
    Scanner& operator=(const Scanner&) = delete;

    Item next();
    // The text of the error item, once there is one.
    const std::string& message() const { return error_; }
    // The bytes of any item, a long one too.
    std::string_view text(const Item& item) const;
    // Where an item begins, as an offset into the text.
    std::size_t offset(const Item& item) const { return static_cast<std::size_t>(item.begin - in_.data()); }

private:
    enum class State : std::uint8_t { Text, LeftDelim, Action, RightDelim, UnmatchedParen, EndOfInput, Done };

    // These two produce no item when a comment is skipped: they return false
    // and scanning goes on in the state they leave.
    bool lex_text(Item& item);
    bool lex_left_delim(Item& item);
    bool lex_comment(Item& item);
    Item lex_action();
    Item lex_action_item();
    Item lex_right_delim();
    // Passes over a run of blanks; true when there was one.
    bool skip_blanks();
    Item lex_word();
    Item lex_field_or_variable(ItemKind kind);
    Item lex_number();
    Item lex_quoted(char quote, ItemKind kind, const char* unterminated);
    Item lex_raw_string();

    bool at(std::string_view s) const { return at(pos_, s); }
    bool at(std::size_t pos, std::string_view s) const {
        return pos <= in_.size() && in_.size() - pos >= s.size() && std::memcmp(in_.data() + pos, s.data(), s.size()) == 0;
    }
    bool at_terminator() const;
    char32_t char_at(std::size_t pos) const;
    std::size_t char_size_at(std::size_t pos) const;

    static Item make(const char* begin, std::size_t size, ItemKind kind) {
        return Item{begin, size < kLongItem ? static_cast<std::uint32_t>(size) : kLongItem, kind, false, {}};
    }
    // The item from start_ to pos_; the next one starts after it.
    Item emit(ItemKind kind) {
        Item item = make(in_.data() + start_, pos_ - start_, kind);
        start_ = pos_;
        return item;
    }
    Item fail(std::string message);

    std::string_view in_;
    std::size_t start_ = 0;  // first byte of the pending item
    std::size_t pos_ = 0;
    int paren_depth_ = 0;
    State state_ = State::Text;
    Item last_;  // the end-of-input or error item, handed out again
    std::string error_;
};

}  // namespace templating
