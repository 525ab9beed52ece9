// Characters and quoted literals: %c, %q of texts and characters, %U and %#U.
#include "printing/writers.hpp"
#include "text/text.hpp"

namespace printing {

namespace detail {

namespace {

// Writes exactly n digits, highest first, and drops anything above them, so the caller must choose
// n to fit v. With n = 4 the shift runs 12, 8, 4, 0, and 0xE9 comes out as 00e9.
void append_hex_digits(std::string& out, std::uint32_t v, int n) {
    for (int s = (n - 1) * 4; s >= 0; s -= 4) out.push_back(text::kLowerHex[(v >> s) & 0xF]);
}

void append_escaped_rune(std::string& out, char32_t r, char quote, bool ascii_only) {
    // This test has to come first: the active quote and the backslash are printable, so the next
    // test would let them through bare and end or corrupt the literal. Only the quote in use is
    // escaped, so a ' inside double quotes stays as it is.
    if (r == static_cast<char32_t>(quote) || r == '\\') {
        out.push_back('\\');
        out.push_back(static_cast<char>(r));
        return;
    }
    if (ascii_only ? (r >= 0x20 && r < 0x7F) : text::is_printable(r)) {
        text::append_utf8(out, r);
        return;
    }
    switch (r) {
        case '\a': out += "\\a"; return;
        case '\b': out += "\\b"; return;
        case '\f': out += "\\f"; return;
        case '\n': out += "\\n"; return;
        case '\r': out += "\\r"; return;
        case '\t': out += "\\t"; return;
        case '\v': out += "\\v"; return;
        default: break;
    }
    if (r < 0x20) {
        out += "\\x";
        append_hex_digits(out, r, 2);
    } else if (r < 0x10000) {
        out += "\\u";
        append_hex_digits(out, r, 4);
    } else {
        out += "\\U";
        append_hex_digits(out, r, 8);
    }
}

}  // namespace

void append_quoted(std::string& out, std::string_view s, char quote, bool ascii_only) {
    out.push_back(quote);
    for (std::size_t i = 0; i < s.size();) {
        auto b = static_cast<unsigned char>(s[i]);
        if (b < 0x80) {
            append_escaped_rune(out, b, quote, ascii_only);
            ++i;
            continue;
        }
        text::Decoded d = text::decode(s, i);
        // The raw byte is written rather than the decoded rune, so a stray 0xFF shows as \xff and
        // stays distinct from a real replacement character in the text.
        if (d.invalid()) {
            out += "\\x";
            append_hex_digits(out, b, 2);
        } else {
            append_escaped_rune(out, d.rune, quote, ascii_only);
        }
        i += d.size;
    }
    out.push_back(quote);
}

void append_quoted_rune(std::string& out, char32_t r, bool ascii_only) {
    if (r > text::kMaxRune || text::is_surrogate(r)) r = text::kReplacement;
    out.push_back('\'');
    append_escaped_rune(out, r, '\'', ascii_only);
    out.push_back('\'');
}

// Back quotes allow no escapes, so a single character that could not stand there as itself rules
// out the whole text. A tab passes but a line feed does not; the empty text passes.
bool can_backquote(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        text::Decoded d = text::decode(s, i);
        i += d.size;
        if (d.size > 1) {
            if (d.rune == 0xFEFF) return false;  // invisible, so unsafe between back quotes
            continue;
        }
        if (d.invalid()) return false;
        if ((d.rune < 0x20 && d.rune != '\t') || d.rune == '`' || d.rune == 0x7F) return false;
    }
    return true;
}

void write_char(std::string& out, const Specs& specs, std::uint64_t u) {
    std::string s;
    // A negative integer arrives here as a huge unsigned number, so it too prints as the
    // replacement character.
    text::append_utf8(s, u > text::kMaxRune ? text::kReplacement : static_cast<char32_t>(u));
    // The width counts one character, however many bytes its UTF-8 form takes.
    pad(out, specs, s, 1);
}

void write_quoted_char(std::string& out, const Specs& specs, std::uint64_t u) {
    std::string s;
    append_quoted_rune(s, u > text::kMaxRune ? text::kReplacement : static_cast<char32_t>(u),
                       specs.sign == Specs::Sign::Plus);
    pad_text(out, specs, s);
}

void write_unicode(std::string& out, const Specs& specs, std::uint64_t u) {
    int prec = specs.precision > 4 ? specs.precision : 4;
    char digits[16];
    int n = 0;
    // Collects digits lowest first, and at least one even for zero; 16 places hold any 64-bit
    // value. For 0xE9, n is 2 and two zeros are put in front, giving U+00E9.
    for (std::uint64_t v = u;; v >>= 4) {
        digits[n++] = text::kUpperHex[v & 0xF];
        if (v < 16) break;
    }
    std::string s = "U+";
    s.reserve(static_cast<std::size_t>(prec) + 12);
    if (prec > n) s.append(static_cast<std::size_t>(prec - n), '0');
    while (n > 0) s.push_back(digits[--n]);
    std::size_t nchars = s.size();
    if (specs.alternate && u <= text::kMaxRune && text::is_printable(static_cast<char32_t>(u))) {
        s += " '";
        text::append_utf8(s, static_cast<char32_t>(u));
        s += '\'';
        // The blank, the two quotes and the character count as four, whatever the character's byte
        // length. "U+00E9 'é'" is 11 bytes but 10 characters wide.
        nchars += 4;
    }
    pad(out, specs.blank_filled(), s, nchars);  // %U fills with blanks only
}

}  // namespace detail

std::string quote(std::string_view s) {
    std::string out;
    out.reserve(s.size() + 2);
    detail::append_quoted(out, s, '"', false);
    return out;
}

std::string quote_rune(char32_t c) {
    std::string out;
    detail::append_quoted_rune(out, c, false);
    return out;
}

std::string format_unicode(char32_t c) {
    std::string out;
    detail::Specs specs;
    specs.alternate = true;
    detail::write_unicode(out, specs, c);
    return out;
}

}  // namespace printing
