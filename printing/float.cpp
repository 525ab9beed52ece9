// Floating-point forms. Decimal digits come from std::to_chars, which gives
// the shortest round-trip digits and, with a precision, digits rounded
// exactly from the binary value (ties to even); the layout is ours.
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>

#include "printing/writers.hpp"
#include "text/text.hpp"

namespace printing::detail {

namespace {

// A decimal d1 d2 ... dn with the point after dp digits: 0.d1d2...dn x 10^dp.
struct Decimal {
    std::string digits;
    int dp = 0;
};

// Reads the mantissa digits and exponent of to_chars' scientific form.
Decimal from_scientific(const char* first, const char* last) {
    Decimal d;
    const char* e = first;
    while (e != last && *e != 'e') ++e;
    d.digits.reserve(static_cast<std::size_t>(e - first));
    for (const char* p = first; p != e; ++p) {
        if (*p != '.') d.digits.push_back(*p);
    }
    int exp = 0;
    if (e != last) {
        const char* p = e + 1;
        if (p != last && *p == '+') ++p;
        std::from_chars(p, last, exp);
    }
    d.dp = exp + 1;
    return d;
}

Decimal shortest_digits(double a) {
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, a, std::chars_format::scientific);
    return from_scientific(buf, r.ptr);
}

// P significant digits rounded exactly, trailing zeros dropped.
Decimal rounded_digits(double a, int p) {
    std::string buf(static_cast<std::size_t>(p) + 16, '\0');
    auto r = std::to_chars(buf.data(), buf.data() + buf.size(), a, std::chars_format::scientific, p - 1);
    Decimal d = from_scientific(buf.data(), r.ptr);
    while (d.digits.size() > 1 && d.digits.back() == '0') d.digits.pop_back();
    return d;
}

void append_exponent(std::string& out, char e, int exp) {
    out.push_back(e);
    out.push_back(exp < 0 ? '-' : '+');
    if (exp < 0) exp = -exp;
    char buf[8];
    auto r = std::to_chars(buf, buf + sizeof buf, exp);
    if (r.ptr - buf < 2) out.push_back('0');
    out.append(buf, r.ptr);
}

// d1 . d2...  e±XX, with frac digits after the point.
void append_e(std::string& out, const Decimal& d, int frac, char e) {
    std::size_t nd = d.digits.size();
    out.push_back(nd > 0 ? d.digits[0] : '0');
    if (frac > 0) {
        out.push_back('.');
        for (int i = 1; i <= frac; ++i) {
            out.push_back(static_cast<std::size_t>(i) < nd ? d.digits[static_cast<std::size_t>(i)] : '0');
        }
    }
    int exp = (nd == 0 || d.digits == "0") ? 0 : d.dp - 1;
    append_exponent(out, e, exp);
}

// Positional form with frac digits after the point.
void append_f(std::string& out, const Decimal& d, int frac) {
    long nd = static_cast<long>(d.digits.size());
    if (d.dp > 0) {
        long m = std::min<long>(nd, d.dp);
        out.append(d.digits, 0, static_cast<std::size_t>(m));
        out.append(static_cast<std::size_t>(d.dp - m), '0');
    } else {
        out.push_back('0');
    }
    if (frac > 0) {
        out.push_back('.');
        for (long i = 1; i <= frac; ++i) {
            long j = d.dp + i - 1;
            out.push_back(j >= 0 && j < nd ? d.digits[static_cast<std::size_t>(j)] : '0');
        }
    }
}

// The %g choice: exponent form when the exponent is below -4 or at least eprec.
void append_g(std::string& out, const Decimal& d, int eprec, bool upper) {
    int nd = static_cast<int>(d.digits.size());
    int exp = d.dp - 1;
    if (exp < -4 || exp >= eprec) {
        append_e(out, d, nd - 1, upper ? 'E' : 'e');
    } else {
        append_f(out, d, std::max(nd - d.dp, 0));
    }
}

void append_to_chars(std::string& out, double a, std::chars_format fmt, int prec) {
    std::size_t need = static_cast<std::size_t>(prec) + (fmt == std::chars_format::fixed ? 320 : 16);
    char small[512];
    if (need <= sizeof small) {  // the usual case, without a heap buffer
        auto r = std::to_chars(small, small + sizeof small, a, fmt, prec);
        out.append(small, r.ptr);
        return;
    }
    std::size_t at = out.size();
    out.resize(at + need);
    auto r = std::to_chars(out.data() + at, out.data() + out.size(), a, fmt, prec);
    out.resize(static_cast<std::size_t>(r.ptr - out.data()));
}

// The binary mantissa as a decimal integer, "p", the binary exponent.
void append_binary(std::string& out, double a) {
    auto bits = std::bit_cast<std::uint64_t>(a);
    int exp = static_cast<int>((bits >> 52) & 0x7FF);
    std::uint64_t mant = bits & ((std::uint64_t{1} << 52) - 1);
    if (exp == 0) {
        exp = 1;
    } else {
        mant |= std::uint64_t{1} << 52;
    }
    exp -= 1023 + 52;
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, mant);
    out.append(buf, r.ptr);
    out.push_back('p');
    if (exp >= 0) out.push_back('+');
    r = std::to_chars(buf, buf + sizeof buf, exp);
    out.append(buf, r.ptr);
}

// 0x1.fffp±XX: a leading 1 (0 only for zero), the fraction in hexadecimal.
void append_hex(std::string& out, double a, int prec, bool upper) {
    auto bits = std::bit_cast<std::uint64_t>(a) & ~(std::uint64_t{1} << 63);
    int exp = static_cast<int>(bits >> 52);
    std::uint64_t mant = bits & ((std::uint64_t{1} << 52) - 1);
    if (exp == 0) {
        exp = 1;
    } else {
        mant |= std::uint64_t{1} << 52;
    }
    exp -= 1023;
    if (mant == 0) exp = 0;

    // Leading 1 at bit 60, so that each hexadecimal digit is four bits.
    constexpr std::uint64_t kLead = std::uint64_t{1} << 60;
    mant <<= 60 - 52;
    while (mant != 0 && (mant & kLead) == 0) {
        mant <<= 1;
        --exp;
    }
    if (prec >= 0 && prec < 15) {
        unsigned shift = static_cast<unsigned>(prec) * 4;
        std::uint64_t extra = (mant << shift) & (kLead - 1);
        mant >>= 60 - shift;
        if ((extra | (mant & 1)) > (kLead >> 1)) ++mant;  // nearest, ties to even
        mant <<= 60 - shift;
        if (mant & (kLead << 1)) {  // carried into a second leading digit
            mant >>= 1;
            ++exp;
        }
    }

    const char* hex = upper ? text::kUpperHex : text::kLowerHex;
    out.push_back('0');
    out.push_back(upper ? 'X' : 'x');
    out.push_back(static_cast<char>('0' + ((mant >> 60) & 1)));
    mant <<= 4;
    if (prec < 0 && mant != 0) {
        out.push_back('.');
        for (; mant != 0; mant <<= 4) out.push_back(hex[(mant >> 60) & 0xF]);
    } else if (prec > 0) {
        out.push_back('.');
        for (int i = 0; i < prec; ++i, mant <<= 4) out.push_back(hex[(mant >> 60) & 0xF]);
    }
    append_exponent(out, upper ? 'P' : 'p', exp);
}

// The sign, then the unsigned form of |v| under the verb.
std::string number(double v, char verb, int prec) {
    std::string num(1, std::signbit(v) ? '-' : '+');
    double a = std::fabs(v);
    if (std::isinf(a)) return num + "Inf";
    if (std::isnan(a)) return num + "NaN";
    switch (verb) {
        case 'b': append_binary(num, a); break;
        case 'x':
        case 'X': append_hex(num, a, prec, verb == 'X'); break;
        case 'e':
        case 'E': {
            std::size_t at = num.size();
            append_to_chars(num, a, std::chars_format::scientific, prec);
            if (verb == 'E') {
                for (std::size_t i = at; i < num.size(); ++i) {
                    if (num[i] == 'e') num[i] = 'E';
                }
            }
            break;
        }
        case 'f': append_to_chars(num, a, std::chars_format::fixed, prec); break;
        default:  // g, G
            if (prec < 0) {
                append_g(num, shortest_digits(a), 6, verb == 'G');
            } else {
                int p = prec == 0 ? 1 : prec;
                append_g(num, rounded_digits(a, p), p, verb == 'G');
            }
            break;
    }
    return num;
}

// The sharp flag: a point always, and for g, G and x the digits completed
// with zeros up to the precision.
void complete_digits(std::string& num, char verb, int prec) {
    long digits = 0;
    if (verb == 'g' || verb == 'G' || verb == 'x') digits = prec < 0 ? 6 : prec;
    std::string tail;
    bool has_point = false;
    bool saw_nonzero = false;
    for (std::size_t i = 1; i < num.size(); ++i) {
        char c = num[i];
        if (c == '.') {
            has_point = true;
            continue;
        }
        bool exponent = c == 'p' || c == 'P' || ((c == 'e' || c == 'E') && verb != 'x' && verb != 'X');
        if (exponent) {
            tail.assign(num, i);
            num.resize(i);
            break;
        }
        if (c != '0') saw_nonzero = true;
        if (saw_nonzero) --digits;
    }
    if (!has_point) {
        if (num.size() == 2 && num[1] == '0') --digits;  // a lone 0 is one digit
        num.push_back('.');
    }
    if (digits > 0) num.append(static_cast<std::size_t>(digits), '0');
    num += tail;
}

}  // namespace

void write_float(std::string& out, const Specs& specs, double v, char verb, int prec) {
    if (specs.has_precision()) prec = specs.precision;
    std::string num = number(v, verb, prec);
    if (specs.sign == Specs::Sign::Space && num[0] == '+') num[0] = ' ';
    if (num[1] == 'I' || num[1] == 'N') {  // never filled with zeros
        std::string_view s = num;
        if (num[1] == 'N' && specs.sign == Specs::Sign::None) s.remove_prefix(1);
        pad(out, specs.blank_filled(), s, s.size());
        return;
    }
    if (specs.alternate && verb != 'b') complete_digits(num, verb, prec);

    if (num[0] != '+' || specs.sign == Specs::Sign::Plus) {
        pad(out, specs, num, num.size(), 1);
        return;
    }
    pad(out, specs, std::string_view(num).substr(1), num.size() - 1);
}

void append_shortest(std::string& out, double v) {
    if (std::isinf(v)) {
        out += v < 0 ? "-Inf" : "+Inf";
        return;
    }
    if (std::isnan(v)) {
        out += "NaN";
        return;
    }
    if (std::signbit(v)) out.push_back('-');
    append_g(out, shortest_digits(std::fabs(v)), 6, false);
}

}  // namespace printing::detail
