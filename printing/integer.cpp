// Padding and the integer forms.
#include "printing/writers.hpp"
#include "text/text.hpp"

namespace printing::detail {

// A zero or negative n writes nothing, so callers may pass a plain difference of lengths.
void write_padding(std::string& out, const Settings& f, long n) {
    if (n > 0) out.append(static_cast<std::size_t>(n), f.zero ? '0' : ' ');
}

// Takes the character count apart from the bytes, since UTF-8 text can have more bytes than
// characters. Text wider than the width is written whole, never cut.
void pad_counted(std::string& out, const Settings& f, std::string_view s, std::size_t nchars) {
    long fill = f.wid_present ? static_cast<long>(f.wid) - static_cast<long>(nchars) : 0;
    if (fill <= 0) {
        out += s;
    } else if (f.minus) {
        out += s;
        write_padding(out, f, fill);
    } else {
        write_padding(out, f, fill);
        out += s;
    }
}

// Characters are counted only when a width needs them.
void pad(std::string& out, const Settings& f, std::string_view s) {
    if (!f.wid_present) {
        out += s;
        return;
    }
    pad_counted(out, f, s, text::count_chars(s));
}

// The settings come by value, so clearing the zero flag here does not reach the caller.
void write_integer(std::string& out, Settings f, std::uint64_t u, int base, bool is_signed, char32_t verb,
                   bool upper) {
    bool negative = is_signed && static_cast<std::int64_t>(u) < 0;
    // Negating as unsigned gives the lowest 64-bit integer its magnitude 2^63 without signed
    // overflow.
    if (negative) u = 0 - u;

    // Leading zeros come from a precision, or else from the zero flag with
    // a width; with both, the width is filled with blanks.
    long prec = 0;
    if (f.prec_present) {
        prec = f.prec;
        // Zero with precision 0 prints no digit and no sign, only blanks up to the width.
        if (prec == 0 && u == 0) {
            f.zero = false;
            write_padding(out, f, f.wid_present ? f.wid : 0);
            return;
        }
    } else if (f.zero && f.wid_present) {
        prec = f.wid;
        // Leaves a column for the sign: -42 with width 6 gets prec 5 and three zeros, giving
        // "-00042".
        if (negative || f.plus || f.space) --prec;
    }

    const char* digit_chars = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    // Base 2 needs at most 64 digits; they are stored lowest first, and precision zeros stay out
    // of this buffer.
    char digits[64];
    int n = 0;
    for (std::uint64_t v = u;; v /= static_cast<unsigned>(base)) {
        digits[n++] = digit_chars[v % static_cast<unsigned>(base)];
        // Testing after the store gives the value 0 its one digit.
        if (v < static_cast<unsigned>(base)) break;
    }
    long zeros = prec > n ? prec - n : 0;

    std::string s;
    s.reserve(static_cast<std::size_t>(zeros + n + 5));
    if (negative) {
        s.push_back('-');
    } else if (f.plus) {
        s.push_back('+');
    } else if (f.space) {
        s.push_back(' ');
    }
    if (verb == 'O') s += "0o";
    if (f.sharp) {
        switch (base) {
            case 2: s += "0b"; break;
            case 8:
                // The octal prefix is left out when a zero already leads: 8 gives "010" both
                // plainly and with precision 3.
                if (zeros == 0 && digits[n - 1] != '0') s.push_back('0');
                break;
            case 16:
                s.push_back('0');
                s.push_back(upper ? 'X' : 'x');
                break;
            default: break;
        }
    }
    s.append(static_cast<std::size_t>(zeros), '0');
    while (n > 0) s.push_back(digits[--n]);

    f.zero = false;  // already placed after the sign
    pad_counted(out, f, s, s.size());
}

}  // namespace printing::detail
