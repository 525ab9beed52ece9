// The values of constants as a template writes them: quoted and raw
// strings, characters and numbers in every base.
#include "templating/constants.hpp"

#include <charconv>
#include <cmath>
#include <limits>

#include "printing/printing.hpp"
#include "text/text.hpp"

namespace templating {

// The messages here are parse error messages, shown in the abort report.
// exact text: do not reword

namespace {

// Returned by unquote and unquote_char for nearly every rejected text. The number readers build
// messages of their own.
const sys::Error kInvalidSyntax{"invalid syntax"};

bool is_dec(char c) { return c >= '0' && c <= '9'; }
// Setting bit 0x20 turns an upper-case ASCII letter into its lower-case form, but it alters other
// characters too, so the result is fit only for comparing with a letter.
char lower(char c) { return static_cast<char>(c | 0x20); }

std::string_view strip_sign(std::string_view s) {
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) s.remove_prefix(1);
    return s;
}

// "_" stands only between two digits, or between a base prefix and a digit.
// s has no sign.
bool underscores_ok(std::string_view s) {
    // Holds the class of the previous character, which is all the rule needs: an underscore must
    // follow a '0' state, and only a digit may follow an underscore.
    char saw = '^';  // ^ start, 0 digit or prefix, _ underscore, ! anything else
    std::size_t i = 0;
    bool hex = false;
    if (s.size() >= 2 && s[0] == '0' && (lower(s[1]) == 'b' || lower(s[1]) == 'o' || lower(s[1]) == 'x')) {
        i = 2;
        // The prefix counts as a digit, so "0x_1" passes while "_1" fails.
        saw = '0';
        hex = lower(s[1]) == 'x';
    }
    for (; i < s.size(); ++i) {
        char c = s[i];
        // Letters count as digits only after 0x. In "1e_5" the e therefore sets '!' and the
        // underscore is refused, whereas "0x1e_5" passes.
        if (is_dec(c) || (hex && text::is_hex_digit(c))) {
            saw = '0';
        } else if (c == '_') {
            if (saw != '0') return false;
            saw = '_';
        } else {
            if (saw == '_') return false;
            saw = '!';
        }
    }
    // A trailing underscore, as in "1_", has no digit after it.
    return saw != '_';
}

// An integer text without a sign: 0x, 0o, 0b prefixes, a leading 0 for base 8,
// otherwise decimal. False when invalid or above 2^64-1.
bool read_integer_text(std::string_view s, std::uint64_t& value) {
    if (s.empty() || !underscores_ok(s)) return false;
    unsigned base = 10;
    std::string_view body = s;
    // Catches a bare prefix: "0x" leaves an empty body, the loop never clears the flag, and the
    // text is refused. A lone "0" also has an empty body but is a valid zero.
    bool needs_digit = true;
    if (s[0] == '0') {
        char p = s.size() >= 2 ? lower(s[1]) : '\0';
        if (p == 'x' || p == 'o' || p == 'b') {
            base = p == 'x' ? 16 : p == 'o' ? 8 : 2;
            body = s.substr(2);
        } else {
            base = 8;
            body = s.substr(1);  // the leading 0 is a digit already
            needs_digit = false;
        }
    }
    std::uint64_t n = 0;
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    for (char c : body) {
        if (c == '_') continue;
        // A sign ends up here and fails, so callers that accept one must strip it first.
        if (!text::is_hex_digit(c)) return false;
        unsigned d = static_cast<unsigned>(text::hex_digit_value(c));
        if (d >= base) return false;
        // Tests before multiplying, because unsigned arithmetic would wrap silently. In base 10
        // with n = 1844674407370955161, a next digit 5 gives exactly 2^64-1 and passes; for 6 the
        // quotient drops to 1844674407370955160 and the text is refused.
        if (n > (kMax - d) / base) return false;
        n = n * base + d;
        needs_digit = false;
    }
    if (needs_digit) return false;
    value = n;
    return true;
}

// Reads the magnitude as unsigned and applies the sign afterwards, since the negative range
// reaches one further than the positive. value is left untouched on failure.
bool read_signed_text(std::string_view s, std::int64_t& value) {
    bool neg = !s.empty() && s[0] == '-';
    std::uint64_t mag = 0;
    if (!read_integer_text(strip_sign(s), mag)) return false;
    constexpr std::uint64_t kLimit = std::uint64_t{1} << 63;
    if (neg) {
        if (mag > kLimit) return false;
        // The magnitude 2^63 has no positive int64 counterpart to negate, so the minimum is given
        // directly.
        value = mag == kLimit ? std::numeric_limits<std::int64_t>::min() : -static_cast<std::int64_t>(mag);
    } else {
        if (mag >= kLimit) return false;
        value = static_cast<std::int64_t>(mag);
    }
    return true;
}

// Whether a mantissa and exponent out of the floating-point range lie above 1
// (an overflow) rather than below (an underflow). The two are hundreds of
// orders of magnitude apart, so a rough estimate decides.
bool beyond_one(std::string_view mantissa, long long exponent, bool hex) {
    // lead is the index, not counting the dot, of the first nonzero digit. int_digits - lead then
    // places the number's magnitude: 3 for "123", and 1 - 3 = -2 for "0.001".
    long long int_digits = 0, lead = -1, index = 0;
    bool after_dot = false;
    for (char c : mantissa) {
        if (c == '.') {
            after_dot = true;
            continue;
        }
        if (!after_dot) ++int_digits;
        if (lead < 0 && c != '0') lead = index;
        ++index;
    }
    if (lead < 0) return false;
    // A hex digit is worth four binary places, and the p exponent counts binary places, so the
    // digit count is scaled by 4 to match. A decimal digit and the e exponent already share a
    // unit.
    return (hex ? 4 : 1) * (int_digits - lead) + exponent > 0;
}

// A floating-point text: decimal, or hexadecimal with a mandatory p exponent.
// False when invalid or beyond the largest finite double.
bool read_float_text(std::string_view t, double& value) {
    bool neg = !t.empty() && t[0] == '-';
    std::string_view s = strip_sign(t);
    if (s.empty() || !underscores_ok(s)) return false;
    bool hex = s.size() >= 2 && s[0] == '0' && lower(s[1]) == 'x';
    // Collects the digits and the dot without underscores or the 0x prefix, as std::from_chars
    // accepts neither.
    std::string mantissa;
    std::size_t i = hex ? 2 : 0;
    int digits = 0, dots = 0;
    for (; i < s.size(); ++i) {
        char c = s[i];
        if (c == '_') continue;
        if (c == '.') {
            if (++dots > 1) return false;
        } else if (hex ? text::is_hex_digit(c) : is_dec(c)) {
            ++digits;
        } else {
            break;
        }
        mantissa += c;
    }
    if (digits == 0) return false;
    bool has_exp = i < s.size() && (hex ? lower(s[i]) == 'p' : lower(s[i]) == 'e');
    // Without this, hexadecimal integers would also read as floats.
    if (hex && !has_exp) return false;
    long long exponent = 0;
    std::string exp_text;
    if (has_exp) {
        ++i;
        bool exp_neg = false;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) exp_neg = s[i++] == '-';
        int exp_digits = 0;
        for (; i < s.size(); ++i) {
            if (s[i] == '_') continue;
            if (!is_dec(s[i])) break;
            ++exp_digits;
            exp_text += s[i];
            // Growth stops once the value reaches 10^12, which keeps a very long exponent from
            // overflowing. This number serves only for its sign and the range estimate; exp_text
            // keeps every digit for the conversion.
            if (exponent < 1'000'000'000'000LL) exponent = exponent * 10 + (s[i] - '0');
        }
        if (exp_digits == 0) return false;
        if (exp_neg) exponent = -exponent;
    }
    // Anything left over, such as the x in "1.5x", makes the whole text invalid.
    if (i != s.size()) return false;

    std::string clean = mantissa;
    if (has_exp) {
        clean += hex ? 'p' : 'e';
        if (exponent < 0) clean += '-';
        clean += exp_text;
    }
    double v = 0;
    auto [end, ec] = std::from_chars(clean.data(), clean.data() + clean.size(), v,
                                     hex ? std::chars_format::hex : std::chars_format::general);
    // On a range error from_chars still sets end past the matched text, so this check holds for
    // both outcomes and comes before the look at ec.
    if (end != clean.data() + clean.size()) return false;
    if (ec == std::errc::result_out_of_range) {
        if (beyond_one(mantissa, exponent, hex)) return false;
        v = 0;  // too small: becomes zero
    } else if (ec != std::errc()) {
        return false;
    }
    // The sign goes on last because the conversion ran on the unsigned text. "-0.0" thus keeps its
    // negative zero.
    value = neg ? -v : v;
    return true;
}

constexpr double kTwo63 = 9223372036854775808.0;
constexpr double kTwo64 = 18446744073709551616.0;

// The integer readings of a whole floating-point value in range.
void add_whole_readings(NumberReadings& n, double f) {
    // A fraction rules out both integer readings, and so does NaN, which compares unequal to
    // itself.
    if (std::trunc(f) != f) return;
    // The upper bound is exclusive because 2^63 is a double but not an int64. The check must
    // precede the cast, which is undefined for values out of range. An integer reading already
    // present is kept.
    if (!n.is_int && f >= -kTwo63 && f < kTwo63) {
        n.is_int = true;
        n.int_value = static_cast<std::int64_t>(f);
    }
    if (!n.is_uint && f >= 0 && f < kTwo64) {
        n.is_uint = true;
        n.uint_value = static_cast<std::uint64_t>(f);
    }
}

// A complex value without imaginary part also reads as its real part.
void simplify_complex(NumberReadings& n) {
    if (n.complex_value.imag() != 0) return;
    n.is_float = true;
    n.float_value = n.complex_value.real();
    add_whole_readings(n, n.float_value);
}

// Lets read_complex give such parts the general syntax error; read_float_text would refuse them
// too, but with a different message.
bool has_octal_or_binary_prefix(std::string_view part) {
    std::string_view s = strip_sign(part);
    return s.size() >= 2 && s[0] == '0' && (lower(s[1]) == 'o' || lower(s[1]) == 'b');
}

// s[i] is a backslash. Reads the escape, advancing i past it. multibyte tells
// a character code (written as UTF-8) from a single byte value.
bool read_escape(std::string_view s, std::size_t& i, char quote, char32_t& value, bool& multibyte) {
    if (i + 1 >= s.size()) return false;
    char c = s[i + 1];
    // Moves past the backslash and the selecting character, so i is at most s.size() from here on
    // and the subtractions below cannot wrap.
    i += 2;
    multibyte = false;
    auto hex_digits = [&](std::size_t n) {
        if (s.size() - i < n) return false;
        value = 0;
        for (std::size_t j = 0; j < n; ++j) {
            if (!text::is_hex_digit(s[i + j])) return false;
            value = value << 4 | static_cast<char32_t>(text::hex_digit_value(s[i + j]));
        }
        i += n;
        return true;
    };
    switch (c) {
        case 'a': value = 0x07; return true;
        case 'b': value = 0x08; return true;
        case 'f': value = 0x0C; return true;
        case 'n': value = 0x0A; return true;
        case 'r': value = 0x0D; return true;
        case 't': value = 0x09; return true;
        case 'v': value = 0x0B; return true;
        case '\\': value = '\\'; return true;
        case '\'':
        case '"':
            value = static_cast<unsigned char>(c);
            // Only the quote in use may be escaped: \' fails inside a double-quoted string, and \"
            // fails inside a character constant.
            return c == quote;
        case 'x': return hex_digits(2);
        case 'u':
        case 'U':
            // Eight hex digits just fill the 32 bits of value, so the range check can follow the
            // read.
            if (!hex_digits(c == 'u' ? 4 : 8) || value > text::kMaxRune) return false;
            multibyte = true;
            return true;
        default: break;
    }
    // An octal escape has exactly three digits. The first is already in c, so two more must
    // remain.
    if (c < '0' || c > '7' || s.size() - i < 2) return false;
    value = static_cast<char32_t>(c - '0');
    for (int j = 0; j < 2; ++j, ++i) {
        if (s[i] < '0' || s[i] > '7') return false;
        value = value << 3 | static_cast<char32_t>(s[i] - '0');
    }
    // Three octal digits reach 511, but the escape stands for one byte: \377 is 255 and passes,
    // \400 is 256 and fails.
    return value <= 255;
}

}  // namespace

// Returns the length of the longest prefix shaped like a number, without checking that it is one:
// "+" gives 1 and "0x" gives 2. For "1+2i" it stops at the second sign and gives 1, which is how
// read_complex finds its split.
std::size_t scan_number_part(std::string_view s) {
    enum Digits { Decimal, Hex, Octal, Binary };
    auto is_digit_of = [](char c, Digits d) {
        switch (d) {
            case Decimal: return is_dec(c) || c == '_';
            case Hex: return text::is_hex_digit(c) || c == '_';
            case Octal: return (c >= '0' && c <= '7') || c == '_';
            case Binary: return c == '0' || c == '1' || c == '_';
        }
        return false;
    };
    std::size_t i = 0, n = s.size();
    if (i < n && (s[i] == '+' || s[i] == '-')) ++i;
    Digits digits = Decimal;
    if (i < n && s[i] == '0') {
        ++i;
        char p = i < n ? lower(s[i]) : '\0';
        if (p == 'x') digits = Hex, ++i;
        else if (p == 'o') digits = Octal, ++i;
        else if (p == 'b') digits = Binary, ++i;
    }
    while (i < n && is_digit_of(s[i], digits)) ++i;
    if (i < n && s[i] == '.') {
        ++i;
        while (i < n && is_digit_of(s[i], digits)) ++i;
    }
    char e = i < n ? lower(s[i]) : '\0';
    // In a hex number e is a digit and has already been consumed, so only p opens an exponent
    // there. Exponent digits are decimal in both cases.
    if ((digits == Decimal && e == 'e') || (digits == Hex && e == 'p')) {
        ++i;
        if (i < n && (s[i] == '+' || s[i] == '-')) ++i;
        while (i < n && is_digit_of(s[i], Decimal)) ++i;
    }
    if (i < n && s[i] == 'i') ++i;
    return i;
}

sys::Result<std::string> unquote(std::string_view quoted) {
    if (quoted.size() < 2 || quoted.front() != quoted.back()) return kInvalidSyntax;
    char quote = quoted.front();
    std::string_view body = quoted.substr(1, quoted.size() - 2);
    std::string out;
    out.reserve(body.size());
    if (quote == '`') {
        if (body.find('`') != std::string_view::npos) return kInvalidSyntax;
        // Raw strings know no escapes; carriage returns are dropped, so CRLF line ends come out as
        // LF.
        for (char c : body)
            if (c != '\r') out += c;
        return out;
    }
    if (quote != '"') return kInvalidSyntax;
    for (std::size_t i = 0; i < body.size();) {
        char c = body[i];
        // Escaped quotes are consumed whole by read_escape, so a quote seen here is a bare one in
        // the middle of the string.
        if (c == '"' || c == '\n') return kInvalidSyntax;
        if (static_cast<unsigned char>(c) >= 0x80) {
            auto d = text::decode(body, i);
            // Valid UTF-8 for a character from 0x80 up takes at least two bytes, so a size of 1
            // marks a broken sequence. Valid sequences are copied unchanged.
            if (d.size > 1)
                out.append(body.substr(i, d.size));
            else
                text::append_utf8(out, text::kReplacement);  // no valid UTF-8
            i += d.size;
        } else if (c != '\\') {
            out += c;
            ++i;
        } else {
            char32_t value = 0;
            bool multibyte = false;
            if (!read_escape(body, i, '"', value, multibyte)) return kInvalidSyntax;
            if (value < 0x80 || !multibyte)
                out += static_cast<char>(value);
            else
                text::append_utf8(out, value);  // a surrogate becomes U+FFFD
        }
    }
    return out;
}

sys::Result<char32_t> unquote_char(std::string_view quoted) {
    if (quoted.size() < 2 || quoted[0] != '\'') return kInvalidSyntax;
    std::string_view s = quoted.substr(1);
    char32_t value = 0;
    std::size_t i = 0;
    unsigned char c = static_cast<unsigned char>(s[0]);
    if (c == '\'') return kInvalidSyntax;
    if (c >= 0x80) {
        auto d = text::decode(s, 0);
        value = d.rune;
        i = d.size;
    } else if (c != '\\') {
        value = c;
        i = 1;
    } else {
        bool multibyte = false;
        if (!read_escape(s, i, '\'', value, multibyte)) return kInvalidSyntax;
    }
    // Exactly the closing quote must remain. For 'ab' the rest is b followed by the quote, which
    // fails, as does a constant that was never closed.
    if (s.substr(i) != "'") return sys::Error{"malformed character constant: " + std::string(quoted)};
    return value;
}

sys::Result<NumberReadings> read_number(std::string_view t) {
    NumberReadings n;
    double f = 0;
    // The imaginary form is tried first; if the text before the i is no float, the other readings
    // still get their turn.
    if (!t.empty() && t.back() == 'i' && read_float_text(t.substr(0, t.size() - 1), f)) {
        n.is_complex = true;
        n.complex_value = {0, f};
        simplify_complex(n);
        return n;
    }
    if (read_integer_text(t, n.uint_value)) n.is_uint = true;
    if (read_signed_text(t, n.int_value)) {
        n.is_int = true;
        // "-0" fails the unsigned read because of its sign, yet zero fits both integer types.
        if (n.int_value == 0) {
            n.is_uint = true;
            n.uint_value = 0;
        }
    }
    if (n.is_int) {
        n.is_float = true;
        // A double holds integers exactly only up to 2^53, so larger values may be rounded here
        // while int_value stays exact.
        n.float_value = static_cast<double>(n.int_value);
    } else if (n.is_uint) {
        n.is_float = true;
        n.float_value = static_cast<double>(n.uint_value);
    } else if (read_float_text(t, f)) {
        // Written as an integer, yet too large for one.
        if (t.find_first_of(".eEpP") == std::string_view::npos)
            return sys::Error{"integer overflow: " + printing::quote(t)};
        n.is_float = true;
        n.float_value = f;
        // "1e3" also reads as the integer 1000, "-2.0" as a signed integer only, and "1.5" as
        // neither.
        add_whole_readings(n, f);
    }
    if (!n.is_int && !n.is_uint && !n.is_float) return sys::Error{"illegal number syntax: " + printing::quote(t)};
    return n;
}

sys::Result<NumberReadings> read_complex(std::string_view t) {
    const sys::Error syntax{"syntax error scanning complex number"};
    std::size_t split = scan_number_part(t);
    // The tests on split come first: they rule out an empty text and an index past the end before
    // t[split] and t.back() are read.
    if (split == 0 || split >= t.size() || (t[split] != '+' && t[split] != '-') || t.back() != 'i')
        return syntax;
    std::string_view real = t.substr(0, split);
    // Keeps the sign and drops the final i: "1+2i" gives "1" and "+2".
    std::string_view imag = t.substr(split, t.size() - split - 1);
    if (real.back() == 'i' || has_octal_or_binary_prefix(real) || has_octal_or_binary_prefix(imag)) return syntax;
    double re = 0, im = 0;
    for (auto [part, value] : {std::pair{real, &re}, std::pair{imag, &im}})
        if (!read_float_text(part, *value))
            return sys::Error{"complex part " + printing::quote(part) + " is not a valid floating-point number"};
    NumberReadings n;
    n.is_complex = true;
    n.complex_value = {re, im};
    simplify_complex(n);
    return n;
}

sys::Result<NumberReadings> read_char_constant(std::string_view text) {
    auto c = unquote_char(text);
    if (!c) return c.error();
    NumberReadings n;
    n.is_int = n.is_uint = n.is_float = true;
    // A character constant is a number like any other: 'a' reads as 97 in all three forms.
    n.int_value = *c;
    n.uint_value = *c;
    n.float_value = *c;
    return n;
}

}  // namespace templating
