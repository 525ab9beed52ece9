// UTF-8, the Unicode character classes (as of Unicode 12.0: a code point
// assigned later counts as unassigned), and the character facts that several
// components share: hexadecimal digits and the boolean texts.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace text {

constexpr char32_t kReplacement = 0xFFFD;
constexpr char32_t kMaxRune = 0x10FFFF;

// The halves of UTF-16 pairs: codes that no UTF-8 text may hold.
constexpr bool is_surrogate(char32_t c) { return c >= 0xD800 && c <= 0xDFFF; }

// Hexadecimal digits by value, for every form that writes them.
inline constexpr char kLowerHex[] = "0123456789abcdef";
inline constexpr char kUpperHex[] = "0123456789ABCDEF";

// The value of a hexadecimal digit of either case; -1 for any other byte.
constexpr int hex_digit_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
constexpr bool is_hex_digit(char c) { return hex_digit_value(c) >= 0; }

struct Decoded {
    char32_t rune;     // kReplacement for a byte that begins no valid sequence
    std::size_t size;  // bytes taken: 1 for an invalid byte

    // A byte that begins no valid sequence, as opposed to U+FFFD written out.
    bool invalid() const { return rune == kReplacement && size == 1; }
};

// Decodes the character at s[pos]; pos must be inside s. A byte that does not
// begin a valid UTF-8 sequence (overlong forms, surrogates and codes above
// U+10FFFF included) decodes as U+FFFD of size 1.
Decoded decode(std::string_view s, std::size_t pos = 0);

// True when s[pos] begins a valid UTF-8 sequence (U+FFFD written out counts).
bool valid_at(std::string_view s, std::size_t pos);
bool valid(std::string_view s);

// Appends the UTF-8 form of c; surrogates and codes above U+10FFFF as U+FFFD.
void append_utf8(std::string& out, char32_t c);
std::string encode(char32_t c);

// Characters in s, an invalid byte counting as one.
std::size_t count_chars(std::string_view s);

// Unicode classes.
bool is_letter(char32_t c);     // general category L
bool is_digit(char32_t c);      // general category Nd
bool is_printable(char32_t c);  // L, M, N, P, S and U+0020
bool is_graphic_ls(char32_t c); // L, M, N, P, S (without the space)
bool is_space(char32_t c);      // White_Space property

// Simple case mappings.
char32_t to_lower(char32_t c);
char32_t to_upper(char32_t c);
std::string to_lower(std::string_view s);  // character by character
std::string to_upper(std::string_view s);
// Whether a and b are equal under simple case folding (same orbit).
bool equal_fold(std::string_view a, std::string_view b);

// The texts a boolean is written as, for options and settings alike:
// "1", "t", "T", "TRUE", "true", "True" and "0", "f", "F", "FALSE",
// "false", "False"; nothing else.
std::optional<bool> parse_bool(std::string_view s);
// Why a text is no boolean, given the text already quoted:
// text::parse_bool: parsing "yes": invalid syntax
std::string bool_syntax_error(std::string_view quoted);

}  // namespace text
