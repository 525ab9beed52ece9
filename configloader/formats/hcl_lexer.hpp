// Tokens of the HCL syntax.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "sys/sys.hpp"

namespace configloader::formats::hcl {

enum class TokenKind {
    End, Ident, Bool, Number, Float, String, Heredoc,
    LBrace, RBrace, LBrack, RBrack, Comma, Assign,
};

struct Token {
    TokenKind kind = TokenKind::End;
    std::size_t offset = 0;  // where the token begins
    std::string_view raw;    // the token as written
    std::string text;        // String: the value, escapes resolved
    // Heredoc: the lines between the opening and the closing line, each with
    // its line feed; the closing line's leading white space; "<<-" or "<<".
    std::string_view body;
    std::string_view closing_indent;
    bool indented = false;
};

std::string_view describe(TokenKind k);

class Lexer {
public:
    explicit Lexer(std::string_view src) : src_(src) {}
    sys::Result<Token> next();

private:
    sys::Status skip_blanks_and_comments();
    sys::Result<Token> lex_identifier();
    sys::Result<Token> lex_number();
    sys::Result<Token> lex_string();
    sys::Result<Token> lex_heredoc();
    // After a backslash at pos_: appends the character it stands for, or,
    // inside an interpolation, the escape as written.
    sys::Status lex_escape(std::string& out, bool as_written);
    sys::Error fail(std::size_t offset, std::string_view what) const;

    std::string_view src_;
    std::size_t pos_ = 0;
};

}  // namespace configloader::formats::hcl
