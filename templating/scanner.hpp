// The scanner: cuts a template text into items, one at a time, on demand.
// Items point into the text; nothing is allocated per item. Internal to the
// template engine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>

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

// An item: where it begins in the text, its size, its kind and whether
// blanks stood before it (blanks inside an action make no item of their
// own). For an error item, where the failing item began (its line is the
// error's line). One 64-bit word, so that it always travels in a register:
// 40 bits of offset, 16 of size, 7 of kind, 1 for the blanks. An item too
// long for the size field has kLongItem there, and Scanner::text tells its
// bytes.
class Item {
public:
    static constexpr std::size_t kLongItem = 0xFFFF;
    static constexpr std::size_t kMaxOffset = (std::uint64_t{1} << 40) - 1;

    Item() : Item(0, 0, ItemKind::EndOfInput, false) {}
    Item(std::size_t offset, std::size_t size, ItemKind kind, bool spaced)
        : bits_(std::uint64_t{offset} << 24 | std::uint64_t{size < kLongItem ? size : kLongItem} << 8 |
                static_cast<std::uint64_t>(kind) | (spaced ? 0x80u : 0u)) {}

    ItemKind kind() const { return static_cast<ItemKind>(bits_ & 0x7F); }
    bool spaced() const { return bits_ & 0x80; }
    std::size_t offset() const { return static_cast<std::size_t>(bits_ >> 24); }
    std::size_t stored_size() const { return static_cast<std::size_t>((bits_ >> 8) & 0xFFFF); }
    void set_spaced() { bits_ |= 0x80; }
    bool operator==(const Item&) const = default;

private:
    std::uint64_t bits_;
};

// Hands out the items of one text. After the end-of-input item or an error
// item it keeps handing out that same item.
class Scanner {
public:
    explicit Scanner(std::string_view text) : in_(text) {}
    Scanner(const Scanner&) = delete;
    Scanner& operator=(const Scanner&) = delete;

    Item next();
    // The next items, at least one and as many as room holds, stopping after
    // the end-of-input or an error item: many items in one call, which runs
    // faster than a call for each.
    std::size_t next_items(Item* out, std::size_t room);
    // The text of the error item, once there is one.
    const std::string& message() const { return error_; }
    // The bytes of an item, a long one too.
    std::string_view text(Item item) const {
        if (item.stored_size() != Item::kLongItem) return {in_.data() + item.offset(), item.stored_size()};
        return in_.substr(item.offset(), long_sizes_.at(item.offset()));
    }

private:
    enum class State : std::uint8_t { Text, LeftDelim, Action, UnmatchedParen, EndOfInput, Done };

    // These two produce no item when a comment is skipped: they return false
    // and scanning goes on in the state they leave.
    bool lex_text(Item& item);
    bool lex_left_delim(Item& item);
    bool lex_comment(Item& item);
    Item next_in_other_state();
    Item lex_action();
    Item lex_punctuation();
    Item lex_char();
    Item lex_right_delim();
    Item lex_word();
    // Where a run of blanks, of word characters or of trim characters from
    // pos ends; wide_word_end decodes the characters from 0x80 on.
    std::size_t blanks_end(std::size_t pos) const;
    std::size_t word_end(std::size_t pos) const;
    std::size_t wide_word_end(std::size_t pos) const;
    std::size_t trim_end(std::size_t pos) const;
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

    // An item; the size of a long one is kept aside.
    Item make_item(std::size_t offset, std::size_t size, ItemKind kind) {
        if (size >= Item::kLongItem) [[unlikely]]
            long_sizes_[offset] = size;
        return Item(offset, size, kind, false);
    }
    // The item from start_ to pos_; the next one starts after it.
    Item emit(ItemKind kind) {
        Item item = make_item(start_, pos_ - start_, kind);
        start_ = pos_;
        return item;
    }
    [[gnu::cold]] Item fail(std::string message);
    [[gnu::cold]] Item fail_bad_character();
    [[gnu::cold]] Item fail_unrecognized();

    std::string_view in_;
    std::size_t start_ = 0;  // first byte of the pending item
    std::size_t pos_ = 0;
    int paren_depth_ = 0;
    State state_ = State::Text;
    Item last_;  // the end-of-input or error item, handed out again
    std::string error_;
    std::unordered_map<std::size_t, std::size_t> long_sizes_;  // by offset
};

}  // namespace templating
