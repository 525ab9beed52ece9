// UTF-8 and the Unicode classes. ICU carries newer character data than the
// tool promises, so every class first asks whether the code point existed
// in Unicode 12.0.
#include "text/text.hpp"

#include <unicode/uchar.h>

namespace text {

namespace {

bool in_range(unsigned char b, unsigned char lo, unsigned char hi) { return b >= lo && b <= hi; }

bool is_continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// Code points assigned after 12.0 count as unassigned.
bool known(char32_t c) {
    if (c < 0x80) return true;
    if (c > kMaxRune) return false;
    UVersionInfo age;
    u_charAge(static_cast<UChar32>(c), age);
    // Age holds the version in four fields, major first: 12.0 is 12,0,0,0 and passes, while U+32FF
    // from 12.1 is 12,1,0,0 and fails.
    return age[0] < 12 || (age[0] == 12 && age[1] == 0 && age[2] == 0 && age[3] == 0);
}

// Gives the category as a single bit, so a class can test several categories with one AND. Codes
// out of range or too new become Cn, which is in none of the class masks.
std::uint32_t category_mask(char32_t c) {
    if (c > kMaxRune || !known(c)) return U_GC_CN_MASK;
    return U_MASK(u_charType(static_cast<UChar32>(c)));
}

constexpr std::uint32_t kGraphic = U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK | U_GC_P_MASK | U_GC_S_MASK;

// A case mapping is kept only when both ends are 12.0 characters.
char32_t mapped(char32_t c, char32_t to) { return known(c) && known(to) ? to : c; }

char32_t simple_fold(char32_t c) {
    if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + 32 : c;
    // This also keeps codes above U+10FFFF away from ICU. The default folding below leaves out the
    // Turkic mappings, so i and U+0130 stay different.
    if (!known(c)) return c;
    return mapped(c, static_cast<char32_t>(u_foldCase(static_cast<UChar32>(c), U_FOLD_CASE_DEFAULT)));
}

template <class Map>
std::string map_chars(std::string_view s, Map map) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        auto b = static_cast<unsigned char>(s[i]);
        if (b < 0x80) {
            out.push_back(static_cast<char>(map(b)));
            ++i;
            continue;
        }
        Decoded d = decode(s, i);
        if (d.invalid()) {
            out.push_back(s[i]);  // an invalid byte is kept as it was
        } else {
            append_utf8(out, map(d.rune));
        }
        i += d.size;
    }
    return out;
}

}  // namespace

// The first byte fixes the length and the range allowed for the second byte; later bytes need only
// be continuations.
Decoded decode(std::string_view s, std::size_t pos) {
    // Size 1 makes callers resume at the very next byte, so a broken sequence never swallows a
    // good character after it.
    const Decoded bad{kReplacement, 1};
    // Does no bounds check, so each branch must compare left with its length before reading
    // further.
    auto at = [&](std::size_t k) { return static_cast<unsigned char>(s[pos + k]); };
    std::size_t left = s.size() - pos;
    unsigned char b0 = at(0);
    if (b0 < 0x80) return {b0, 1};
    // 80 to BF are continuations; C0 and C1 could only spell codes below 80 in two bytes.
    if (b0 < 0xC2) return bad;
    if (b0 < 0xE0) {
        if (left < 2 || !is_continuation(at(1))) return bad;
        return {static_cast<char32_t>((b0 & 0x1F) << 6 | (at(1) & 0x3F)), 2};
    }
    if (b0 < 0xF0) {
        if (left < 3) return bad;
        // After E0 a second byte below A0 would give a code under 800: E0 80 AF would be 2F, an
        // overlong slash.
        unsigned char lo = b0 == 0xE0 ? 0xA0 : 0x80;
        unsigned char hi = b0 == 0xED ? 0x9F : 0xBF;  // no surrogates
        if (!in_range(at(1), lo, hi) || !is_continuation(at(2))) return bad;
        // E2 82 AC gives 2000 | 80 | 2C = 20AC.
        return {static_cast<char32_t>((b0 & 0x0F) << 12 | (at(1) & 0x3F) << 6 | (at(2) & 0x3F)), 3};
    }
    if (b0 < 0xF5) {
        if (left < 4) return bad;
        // After F0 a second byte below 90 would give a code under 10000, which fits in three
        // bytes.
        unsigned char lo = b0 == 0xF0 ? 0x90 : 0x80;
        unsigned char hi = b0 == 0xF4 ? 0x8F : 0xBF;  // nothing above U+10FFFF
        if (!in_range(at(1), lo, hi) || !is_continuation(at(2)) || !is_continuation(at(3))) return bad;
        return {static_cast<char32_t>((b0 & 0x07) << 18 | (at(1) & 0x3F) << 12 | (at(2) & 0x3F) << 6 |
                                      (at(3) & 0x3F)),
                4};
    }
    return bad;
}

bool valid_at(std::string_view s, std::size_t pos) {
    return !decode(s, pos).invalid();
}

bool valid(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        if (static_cast<unsigned char>(s[i]) < 0x80) {
            ++i;
            continue;
        }
        Decoded d = decode(s, i);
        if (d.invalid()) return false;
        i += d.size;
    }
    return true;
}

void append_utf8(std::string& out, char32_t c) {
    if (c > kMaxRune || is_surrogate(c)) c = kReplacement;
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

std::string encode(char32_t c) {
    std::string out;
    append_utf8(out, c);
    return out;
}

std::size_t count_chars(std::string_view s) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < s.size(); ++n) {
        i += static_cast<unsigned char>(s[i]) < 0x80 ? 1 : decode(s, i).size;
    }
    return n;
}

bool is_letter(char32_t c) {
    // Setting bit 20 (hex) turns upper case into lower without letting neighbours in: @ becomes
    // 60, just below a, and [ becomes 7B, just above z.
    if (c < 0x80) return (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
    return (category_mask(c) & U_GC_L_MASK) != 0;
}

bool is_digit(char32_t c) {
    if (c < 0x80) return c >= '0' && c <= '9';
    // Decimal digits only: superscript two (U+00B2) is category No, so it is printable but not a
    // digit.
    return (category_mask(c) & U_GC_ND_MASK) != 0;
}

bool is_printable(char32_t c) {
    if (c < 0x80) return c >= 0x20 && c < 0x7F;
    return (category_mask(c) & kGraphic) != 0;
}

bool is_graphic_ls(char32_t c) {
    // The space is excluded here, the one difference from is_printable; beyond ASCII both use the
    // same mask.
    if (c < 0x80) return c > 0x20 && c < 0x7F;
    return (category_mask(c) & kGraphic) != 0;
}

bool is_space(char32_t c) {
    if (c < 0x80) return c == ' ' || (c >= '\t' && c <= '\r');
    return c <= kMaxRune && known(c) && u_isUWhiteSpace(static_cast<UChar32>(c));
}

char32_t to_lower(char32_t c) {
    if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + 32 : c;
    if (c > kMaxRune) return c;
    return mapped(c, static_cast<char32_t>(u_tolower(static_cast<UChar32>(c))));
}

char32_t to_upper(char32_t c) {
    if (c < 0x80) return (c >= 'a' && c <= 'z') ? c - 32 : c;
    if (c > kMaxRune) return c;
    return mapped(c, static_cast<char32_t>(u_toupper(static_cast<UChar32>(c))));
}

std::string to_lower(std::string_view s) {
    // The lambda picks the char32_t overload; the bare overloaded name could not be deduced as a
    // template argument.
    return map_chars(s, [](char32_t c) { return to_lower(c); });
}

std::string to_upper(std::string_view s) {
    return map_chars(s, [](char32_t c) { return to_upper(c); });
}

// Walks both strings by character with separate offsets, since equal characters may differ in byte
// length.
bool equal_fold(std::string_view a, std::string_view b) {
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        Decoded x = decode(a, i), y = decode(b, j);
        i += x.size;
        j += y.size;
        if (x.rune != y.rune && simple_fold(x.rune) != simple_fold(y.rune)) return false;
    }
    // Both must be used up, otherwise ab would equal abc.
    return i == a.size() && j == b.size();
}

std::optional<bool> parse_bool(std::string_view s) {
    static constexpr std::string_view trues[] = {"1", "t", "T", "TRUE", "true", "True"};
    static constexpr std::string_view falses[] = {"0", "f", "F", "FALSE", "false", "False"};
    for (std::string_view t : trues)
        if (s == t) return true;
    for (std::string_view f : falses)
        if (s == f) return false;
    return std::nullopt;
}

// exact text: do not reword (option errors and the decoding message show it)
std::string bool_syntax_error(std::string_view quoted) {
    std::string out = "text::parse_bool: parsing ";
    out.append(quoted).append(": invalid syntax");
    return out;
}

}  // namespace text
