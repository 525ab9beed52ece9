// The tokens of the HCL syntax: identifiers, numbers, strings with their
// escapes, heredocs and punctuation, with comments and blanks skipped.
#include "configloader/formats/hcl_lexer.hpp"

#include <iterator>

#include "configloader/formats/hcl_internal.hpp"
#include "text/text.hpp"

namespace configloader::formats::hcl {

namespace {

// ASCII digits only, since these texts go on to number conversion; is_digit below also takes
// digits of other scripts, for names.
bool is_decimal(char c) { return c >= '0' && c <= '9'; }
bool is_octal(char c) { return c >= '0' && c <= '7'; }

// ASCII is decided here, with the underscore as a letter; only characters from 0x80 up are looked
// up in the text library.
bool is_letter(char32_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' ||
           (c >= 0x80 && text::is_letter(c));
}

bool is_digit(char32_t c) { return (c >= '0' && c <= '9') || (c >= 0x80 && text::is_digit(c)); }

// "-" and "." may continue an identifier but not begin one, so "a.b-c" is a single token.
bool is_identifier_part(char32_t c) { return is_letter(c) || is_digit(c) || c == '-' || c == '.'; }

// The white space that may stand before a heredoc's closing anchor.
bool is_line_space(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r'; }

// A closing line: optional white space, the anchor, optional carriage returns.
bool closes_heredoc(std::string_view line, std::string_view anchor, std::string_view& indent) {
    std::size_t i = 0;
    while (i < line.size() && is_line_space(line[i])) ++i;
    std::string_view rest = line.substr(i);
    // With the anchor "EOT", the line "  EOT" closes the heredoc, but "EOTX" does not, nor does
    // "EOT " with a blank behind it. The indent is set only on a match.
    if (rest.substr(0, anchor.size()) != anchor) return false;
    for (char c : rest.substr(anchor.size())) {
        if (c != '\r') return false;
    }
    indent = line.substr(0, i);
    return true;
}

}  // namespace

std::string_view describe(TokenKind k) {
    // In the order of TokenKind.
    static constexpr std::string_view kNames[] = {
        "end of file", "identifier", "boolean", "number", "floating-point number", "string", "heredoc",
        "'{'", "'}'", "'['", "']'", "','", "'='",
    };
    // Stops the build when a kind is added before or after Assign without a matching name,
    // provided Assign stays the last kind.
    static_assert(std::size(kNames) == static_cast<std::size_t>(TokenKind::Assign) + 1);
    return kNames[static_cast<std::size_t>(k)];
}

sys::Error Lexer::fail(std::size_t offset, std::string_view what) const {
    return error_at(src_, offset, what);
}

// The first character that is not blank or part of a comment decides which reader runs. Each
// reader starts with the cursor on that character and moves it behind the token, so repeated calls
// walk through the source.
sys::Result<Token> Lexer::next() {
    if (auto s = skip_blanks_and_comments(); !s) return s.error();
    Token t;
    t.offset = pos_;
    // At the end of the input the token carries only its offset; its kind and texts keep their
    // defaults.
    if (pos_ >= src_.size()) return t;
    auto single = [&](TokenKind k) {
        t.kind = k;
        t.raw = src_.substr(pos_, 1);
        ++pos_;
        return sys::Result<Token>(std::move(t));
    };
    char c = src_[pos_];
    switch (c) {
        case '{': return single(TokenKind::LBrace);
        case '}': return single(TokenKind::RBrace);
        case '[': return single(TokenKind::LBrack);
        case ']': return single(TokenKind::RBrack);
        case ',': return single(TokenKind::Comma);
        case '=': return single(TokenKind::Assign);
        case '"': return lex_string();
        case '<': return lex_heredoc();
        case '-':
            // The sign belongs to the number token, and lex_number relies on this test that a
            // digit follows.
            if (pos_ + 1 < src_.size() && is_decimal(src_[pos_ + 1])) return lex_number();
            return fail(pos_, "'-' not followed by a digit");
        default: break;
    }
    if (is_decimal(c)) return lex_number();
    text::Decoded d = text::decode(src_, pos_);
    // Tested with is_letter, not is_identifier_part, so that a name cannot start with "-", "." or
    // a digit.
    if (is_letter(d.rune)) return lex_identifier();
    // The decoded size puts the whole character into the message, not just its first byte.
    return fail(pos_, "illegal character '" + std::string(src_.substr(pos_, d.size)) + "'");
}

sys::Status Lexer::skip_blanks_and_comments() {
    while (pos_ < src_.size()) {
        char c = src_[pos_];
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            ++pos_;
            continue;
        }
        bool line_comment = c == '#' || (c == '/' && pos_ + 1 < src_.size() && src_[pos_ + 1] == '/');
        if (line_comment) {
            std::size_t end = src_.find('\n', pos_);
            // The cursor stops on the line feed, which the next round skips as white space.
            pos_ = end == std::string_view::npos ? src_.size() : end;
            continue;
        }
        if (c == '/' && pos_ + 1 < src_.size() && src_[pos_ + 1] == '*') {
            std::size_t end = src_.find("*/", pos_ + 2);
            if (end == std::string_view::npos) return fail(pos_, "comment not terminated");
            pos_ = end + 2;
            continue;
        }
        if (c == '/') return fail(pos_, "expected '/' or '*' after '/'");
        break;
    }
    return sys::Status::success();
}

sys::Result<Token> Lexer::lex_identifier() {
    Token t;
    t.offset = pos_;
    while (pos_ < src_.size()) {
        text::Decoded d = text::decode(src_, pos_);
        if (!is_identifier_part(d.rune)) break;
        pos_ += d.size;
    }
    t.raw = src_.substr(t.offset, pos_ - t.offset);
    // The complete word is compared, so "trueish" and "true.x" remain identifiers.
    t.kind = (t.raw == "true" || t.raw == "false") ? TokenKind::Bool : TokenKind::Ident;
    return t;
}

sys::Result<Token> Lexer::lex_number() {
    Token t;
    t.offset = pos_;
    auto digits = [&] {
        std::size_t from = pos_;
        while (pos_ < src_.size() && is_decimal(src_[pos_])) ++pos_;
        return pos_ - from;
    };
    auto at = [&](char a, char b) { return pos_ < src_.size() && (src_[pos_] == a || src_[pos_] == b); };
    if (src_[pos_] == '-') ++pos_;
    // Hexadecimal is handled first and returns at once, so in "0x1e5" the "e" is a digit and not
    // the start of an exponent.
    if (src_[pos_] == '0' && pos_ + 1 < src_.size() && (src_[pos_ + 1] == 'x' || src_[pos_ + 1] == 'X')) {
        pos_ += 2;
        std::size_t from = pos_;
        while (pos_ < src_.size() && text::is_hex_digit(src_[pos_])) ++pos_;
        if (pos_ == from) return fail(t.offset, "hexadecimal number without digits");
        t.kind = TokenKind::Number;
        t.raw = src_.substr(t.offset, pos_ - t.offset);
        return t;
    }
    std::size_t int_start = pos_;
    digits();
    std::string_view whole = src_.substr(int_start, pos_ - int_start);
    bool is_float = false;
    if (at('.', '.')) {
        ++pos_;
        // The count is ignored here, so "1." is a float, whereas an exponent must have digits.
        digits();
        is_float = true;
    }
    if (at('e', 'E')) {
        ++pos_;
        if (at('+', '-')) ++pos_;
        if (digits() == 0) return fail(t.offset, "exponent without digits");
        is_float = true;
    }
    // A leading zero makes an integer octal.
    if (!is_float && whole.size() > 1 && whole[0] == '0' &&
        whole.find_first_of("89") != std::string_view::npos) {
        // Only integers are held to this: "089" fails, while "089.5" and "08e1" are floats and
        // pass.
        return fail(t.offset, "illegal octal number");
    }
    t.kind = is_float ? TokenKind::Float : TokenKind::Number;
    // The raw text keeps the sign and any prefix, which to_integer needs to choose the base.
    t.raw = src_.substr(t.offset, pos_ - t.offset);
    return t;
}

sys::Result<Token> Lexer::lex_string() {
    Token t;
    t.kind = TokenKind::String;
    t.offset = pos_++;
    // Inside ${ ... } the text is kept as written: quotes, braces and line
    // feeds there belong to the interpolation.
    int braces = 0;
    while (true) {
        if (pos_ >= src_.size()) return fail(t.offset, "string not terminated");
        char c = src_[pos_];
        if (braces == 0) {
            // Outside an interpolation a string must end on its own line; within one, line feeds
            // are copied like other text.
            if (c == '\n') return fail(t.offset, "string not terminated before the end of the line");
            if (c == '"') {
                ++pos_;
                break;
            }
            if (c == '\\') {
                ++pos_;
                if (auto s = lex_escape(t.text, false); !s) return s.error();
                continue;
            }
            if (c == '$' && pos_ + 1 < src_.size() && src_[pos_ + 1] == '{') {
                t.text += "${";
                pos_ += 2;
                // The opening brace counts as the first level. In "${a{b}c}" the count goes 1, 2,
                // 1, 0, and from 0 on a quote ends the string again.
                braces = 1;
                continue;
            }
        } else {
            if (c == '\\') {
                // The backslash is written out here because lex_escape appends only what follows
                // it. The escape is still checked, so an illegal one fails within an interpolation
                // too.
                t.text += '\\';
                ++pos_;
                if (auto s = lex_escape(t.text, true); !s) return s.error();
                continue;
            }
            if (c == '{') ++braces;
            if (c == '}') --braces;
        }
        // Reached by ordinary characters and by the braces counted above, so the closing brace of
        // an interpolation is kept as well.
        t.text += c;
        ++pos_;
    }
    t.raw = src_.substr(t.offset, pos_ - t.offset);
    return t;
}

// Called with the cursor just behind the backslash, which is why errors use the position before
// it. The cursor moves only at the end, by the length of the whole escape.
sys::Status Lexer::lex_escape(std::string& out, bool as_written) {
    std::size_t at = pos_ - 1;
    if (pos_ >= src_.size()) return fail(at, "string not terminated");
    char c = src_[pos_];
    // Tests the n characters behind the current one, so the "x" or "u" itself is not included. For
    // octal the current character is already the first digit, and two more are asked for.
    auto digits = [&](std::size_t n, bool (*ok)(char)) {
        if (pos_ + 1 + n > src_.size()) return false;
        for (std::size_t i = 1; i <= n; ++i) {
            if (!ok(src_[pos_ + i])) return false;
        }
        return true;
    };
    // Does no checking of its own, so digits() must have succeeded for the same characters. Eight
    // hexadecimal digits just fill the 32 bits of the result.
    auto value_of = [&](std::size_t from, std::size_t n, unsigned base) {
        char32_t v = 0;
        for (std::size_t i = 0; i < n; ++i) v = v * base + static_cast<char32_t>(text::hex_digit_value(src_[from + i]));
        return v;
    };
    std::size_t length = 1;  // characters of the escape after the backslash
    char32_t rune = 0;
    bool is_byte = false;
    switch (c) {
        case 'a': rune = '\a'; break;
        case 'b': rune = '\b'; break;
        case 'f': rune = '\f'; break;
        case 'n': rune = '\n'; break;
        case 'r': rune = '\r'; break;
        case 't': rune = '\t'; break;
        case 'v': rune = '\v'; break;
        case '\\': rune = '\\'; break;
        case '"': rune = '"'; break;
        case 'x':
            if (!digits(2, text::is_hex_digit)) return fail(at, "\\x needs two hexadecimal digits");
            rune = value_of(pos_ + 1, 2, 16);
            length = 3;
            is_byte = true;
            break;
        case 'u':
        case 'U': {
            std::size_t n = c == 'u' ? 4 : 8;
            if (!digits(n, text::is_hex_digit)) return fail(at, c == 'u' ? "\\u needs four hexadecimal digits"
                                                             : "\\U needs eight hexadecimal digits");
            rune = value_of(pos_ + 1, n, 16);
            length = n + 1;
            // Inside an interpolation the escape is copied and not encoded, so its value does not
            // matter there.
            if (!as_written && (rune > text::kMaxRune || text::is_surrogate(rune))) {
                return fail(at, "escape is not a valid character");
            }
            break;
        }
        default:
            if (!is_octal(c)) return fail(at, "illegal escape");
            if (!digits(2, is_octal)) return fail(at, "octal escape needs three digits");
            // Starts at the current character, the first digit: "\101" is 64 + 0 + 1 = 65, an "A".
            rune = value_of(pos_, 3, 8);
            length = 3;
            is_byte = true;
            // Three octal digits reach 511, more than a byte holds; "\400" is 256 and fails
            // instead of being cut to 0.
            if (!as_written && rune > 0xFF) return fail(at, "octal escape above \\377");
            break;
    }
    if (as_written) {
        out += src_.substr(pos_, length);
    } else if (is_byte) {
        out += static_cast<char>(rune);
    } else {
        text::append_utf8(out, rune);
    }
    pos_ += length;
    return sys::Status::success();
}

// Scans with its own index and moves pos_ only once the closing line is found. The body is
// delivered as written: the "-" in "<<-" merely sets a flag, and no indentation is removed here.
sys::Result<Token> Lexer::lex_heredoc() {
    Token t;
    t.kind = TokenKind::Heredoc;
    t.offset = pos_;
    std::size_t p = pos_ + 1;
    if (p >= src_.size() || src_[p] != '<') return fail(t.offset, "expected '<<' to begin a heredoc");
    ++p;
    if (p < src_.size() && src_[p] == '-') {
        t.indented = true;
        ++p;
    }
    std::size_t anchor_start = p;
    while (p < src_.size()) {
        text::Decoded d = text::decode(src_, p);
        // Narrower than an identifier: "-" and "." do not belong to an anchor, so "<<A-B" fails as
        // invalid characters behind "A".
        if (!is_letter(d.rune) && !is_digit(d.rune)) break;
        p += d.size;
    }
    std::string_view anchor = src_.substr(anchor_start, p - anchor_start);
    if (p < src_.size() && src_[p] == '\r' && p + 1 < src_.size() && src_[p + 1] == '\n') ++p;
    // The end of the input must be ruled out before the character at p is read below.
    if (p >= src_.size()) return fail(t.offset, "heredoc not terminated");
    if (src_[p] != '\n') return fail(p, "invalid characters after the heredoc anchor");
    // An empty anchor would let closes_heredoc accept the first blank line as the end.
    if (anchor.empty()) return fail(t.offset, "heredoc without an anchor");
    std::size_t body_start = ++p;
    // The closing line may also be the file's last line, without a line feed.
    while (true) {
        std::size_t end = src_.find('\n', p);
        bool last = end == std::string_view::npos;
        if (last) end = src_.size();
        std::string_view indent;
        if (closes_heredoc(src_.substr(p, end - p), anchor, indent)) {
            // The body runs up to the start of the closing line, so it includes its last line
            // feed: "<<E\nx\nE\n" gives "x\n". It is empty when the closing line follows at once.
            t.body = src_.substr(body_start, p - body_start);
            t.closing_indent = indent;
            // The line feed behind the anchor is consumed with the token, so the next token starts
            // on the following line.
            pos_ = last ? end : end + 1;
            break;
        }
        if (last) return fail(t.offset, "heredoc not terminated");
        p = end + 1;
    }
    t.raw = src_.substr(t.offset, pos_ - t.offset);
    return t;
}

}  // namespace configloader::formats::hcl
