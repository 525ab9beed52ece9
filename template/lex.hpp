// The scanner: cuts a template text into items, one at a time, on demand.
// Internal to the template engine.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tpl {

enum class ItemKind {
    Error,       // text is the scanner's message; nothing follows it
    EndOfInput,
    Text,
    LeftDelim,
    RightDelim,
    Blank,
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

struct Item {
    ItemKind kind = ItemKind::EndOfInput;
    std::string_view text;  // the bytes it covers; an error's message
    int line = 0;           // 1 + line feeds before its first byte
};

// Hands out the items of one text. After the end-of-input item or an error
// item it keeps handing out that same item. Items view the text and the
// scanner, so both must outlive them.
class Scanner {
public:
    explicit Scanner(std::string_view text) : in_(text) {}
    Scanner(const Scanner&) = delete;
    Scanner& operator=(const Scanner&) = delete;

    Item next();

private:
    enum class State { Text, LeftDelim, Comment, Action, RightDelim, UnmatchedParen, EndOfInput, Done };

    void step();
    void lex_text();
    void lex_left_delim();
    void lex_comment();
    void lex_action();
    void lex_right_delim();
    void lex_blanks();
    void lex_word();
    void lex_field_or_variable(ItemKind kind);
    void lex_number();
    void lex_quoted(char quote, ItemKind kind, const char* unterminated);
    void lex_raw_string();

    bool at(std::string_view s) const { return in_.substr(pos_).starts_with(s); }
    // At "}}", or at the right trim marker and "}}" (then trim is set).
    bool at_right_delim(bool& trim) const;
    bool at_terminator() const;
    char32_t char_at(std::size_t pos) const;
    std::size_t char_size_at(std::size_t pos) const;

    void emit(ItemKind kind);
    void ignore();
    void fail(std::string message);

    std::string_view in_;
    std::size_t start_ = 0;  // first byte of the pending item
    std::size_t pos_ = 0;
    int line_ = 1;           // line of start_
    int paren_depth_ = 0;
    State state_ = State::Text;
    Item item_;
    bool ready_ = false;
    std::string error_;
};

}  // namespace tpl
