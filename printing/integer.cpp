// The integer forms: digits in a base, the sign, the prefixes of the sharp
// flag, and the zeros of a precision or of the zero flag.
#include "printing/writers.hpp"
#include "text/text.hpp"

namespace printing::detail {

void write_integer(std::string& out, const Specs& specs, std::uint64_t u, int base, bool is_signed,
                   char32_t verb, bool upper) {
    bool negative = is_signed && static_cast<std::int64_t>(u) < 0;
    if (negative) u = 0 - u;

    // Leading zeros come from a precision, or else from the zero fill with a
    // width; with both, the width is filled with blanks. The zeros are
    // digits, so the padding after them is always blanks.
    long min_digits = 0;
    if (specs.has_precision()) {
        min_digits = specs.precision;
        if (min_digits == 0 && u == 0) {
            pad(out, specs.blank_filled(), "", 0);
            return;
        }
    } else if (specs.fill == '0' && specs.has_width()) {
        min_digits = specs.width;
        if (negative || specs.sign != Specs::Sign::None) --min_digits;
    }

    const char* digit_chars = upper ? text::kUpperHex : text::kLowerHex;
    char digits[64];
    int n = 0;
    for (std::uint64_t v = u;; v /= static_cast<unsigned>(base)) {
        digits[n++] = digit_chars[v % static_cast<unsigned>(base)];
        if (v < static_cast<unsigned>(base)) break;
    }
    long zeros = min_digits > n ? min_digits - n : 0;

    std::string s;
    s.reserve(static_cast<std::size_t>(zeros + n + 5));
    if (negative) {
        s.push_back('-');
    } else if (specs.sign == Specs::Sign::Plus) {
        s.push_back('+');
    } else if (specs.sign == Specs::Sign::Space) {
        s.push_back(' ');
    }
    if (verb == 'O') s += "0o";
    if (specs.alternate) {
        switch (base) {
            case 2: s += "0b"; break;
            case 8:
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

    pad(out, specs.blank_filled(), s, s.size());
}

}  // namespace printing::detail
