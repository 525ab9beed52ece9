// The YAML 1.1 scalar types: booleans, null, integers in their bases,
// floats and timestamps, by their plain forms or their explicit tags.
#include "configloader/formats/yaml_scalar.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>

#include "text/text.hpp"

namespace configloader::formats::yaml {
namespace {

// Turns the text of one scalar, with its tag if it has one, into a typed value or an error.
// resolve_scalar is the entry point: for a plain untagged scalar it tries null, bool, int and
// float in turn and falls back to text, while a YAML type tag picks one reader and makes a
// mismatch an error. The readers signal "not this type" with nullopt or false, which is what lets
// the next one try. They share no state. Text results are views into the caller's input, so that
// input must outlive them; decoded binary data is owned by the result.
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Compares exactly and with case, so "Yes" can match a listed form where "yEs" does not.
bool one_of(std::string_view s, std::initializer_list<std::string_view> forms) {
    for (std::string_view f : forms)
        if (s == f) return true;
    return false;
}

// The nearest double to a magnitude too large for 64 bits. Digits of base 2,
// 8 and 16 are regrouped into hexadecimal so that the rounding is exact.
double big_magnitude(const std::string& digits, int base) {
    // Expects digits without sign, prefix, underscores or leading zeros, which is how resolve_int
    // collects them.
    double d = 0;
    if (base == 10) {
        std::from_chars(digits.data(), digits.data() + digits.size(), d);
        return d;
    }
    std::string hex;
    if (base == 16) {
        hex = digits;
    } else {
        // Each binary digit gives one bit and each octal digit three, highest first, so octal 5
        // becomes 101.
        const int width = base == 2 ? 1 : 3;
        std::string bits;
        bits.reserve(digits.size() * width);
        for (char c : digits)
            for (int b = width - 1; b >= 0; --b) bits.push_back(((c - '0') >> b) & 1 ? '1' : '0');
        // Pads on the left to whole groups of four, which leaves the value unchanged. 22 octal
        // digits give 66 bits, so two zeros are added and 17 hexadecimal digits result. The outer
        // % 4 keeps an already even length from gaining four zeros.
        bits.insert(0, (4 - bits.size() % 4) % 4, '0');
        hex.reserve(bits.size() / 4);
        for (std::size_t i = 0; i < bits.size(); i += 4) {
            // The first bit of a group weighs 8: 1010 gives 8 + 2 = 10, written as a.
            int v = (bits[i] - '0') << 3 | (bits[i + 1] - '0') << 2 | (bits[i + 2] - '0') << 1 | (bits[i + 3] - '0');
            hex.push_back(text::kLowerHex[v]);
        }
    }
    // The hex format of from_chars takes bare digits, so no 0x is put in front.
    std::from_chars(hex.data(), hex.data() + hex.size(), d, std::chars_format::hex);
    return d;
}

}  // namespace

// An empty optional means "not a boolean", which callers must keep apart from a value of false.
std::optional<bool> resolve_bool(std::string_view s) {
    if (one_of(s, {"y", "Y", "yes", "Yes", "YES", "true", "True", "TRUE", "on", "On", "ON"})) return true;
    if (one_of(s, {"n", "N", "no", "No", "NO", "false", "False", "FALSE", "off", "Off", "OFF"})) return false;
    return std::nullopt;
}

// The empty string counts as null, so a plain key with nothing after it resolves to null, not to
// empty text.
bool is_null(std::string_view s) { return one_of(s, {"", "~", "null", "Null", "NULL"}); }

// Reads an optional sign, then a base prefix, then digits with underscores ignored. The magnitude
// is built unsigned and the sign applied last, so that the lowest 64-bit integer can be reached.
std::optional<Scalar> resolve_int(std::string_view s) {
    bool negative = false;
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
        negative = s[0] == '-';
        s.remove_prefix(1);
    }
    if (s.empty()) return std::nullopt;
    int base = 10;
    bool has_digit = false;  // the 0 that opens an octal number is one
    // The two-character prefixes must be tested before the lone 0, which would otherwise claim
    // them as octal.
    if (s.starts_with("0b")) {
        base = 2, s.remove_prefix(2);
    } else if (s.starts_with("0x")) {
        base = 16, s.remove_prefix(2);
    } else if (s.starts_with("0o")) {
        base = 8, s.remove_prefix(2);
    } else if (s[0] == '0') {
        // A leading 0 means octal: 010 is 8, and 09 is no integer because 9 is not below the base.
        // A bare 0 leaves no characters for the loop, so its digit is recorded here.
        base = 8, has_digit = true, s.remove_prefix(1);
    } else if (!is_digit(s[0])) {
        return std::nullopt;
    }
    std::string digits;
    std::uint64_t magnitude = 0;
    bool overflow = false;
    for (char c : s) {
        if (c == '_') continue;
        int v = text::hex_digit_value(c);
        // One digit table serves all bases; the comparison with base rejects 2 in binary or a in
        // decimal.
        if (v < 0 || v >= base) return std::nullopt;
        if (digits.empty() && v == 0) {
            has_digit = true;
            continue;  // leading zeros add nothing
        }
        digits.push_back(c);
        has_digit = true;
        // Tests before multiplying, since unsigned arithmetic wraps silently. In base 10,
        // 1844674407370955161 may still take a 5, giving the 64-bit maximum, but a 6 sets
        // overflow. Scanning goes on, because a later bad character must still reject the text and
        // big_magnitude needs all the digits.
        if (magnitude > (std::numeric_limits<std::uint64_t>::max() - v) / base) overflow = true;
        magnitude = magnitude * base + v;
    }
    // Rejects a prefix with no digit behind it, such as 0x or 0b_.
    if (!has_digit) return std::nullopt;
    if (overflow) {
        double d = big_magnitude(digits, base);
        return Scalar::floating(negative ? -d : d);
    }
    constexpr std::uint64_t kInt64Max = std::numeric_limits<std::int64_t>::max();
    if (negative) {
        if (magnitude <= kInt64Max) return Scalar::integer(-static_cast<std::int64_t>(magnitude));
        // The magnitude 2^63 fits only as a negative number, and negating it as int64_t would
        // overflow, so the limit is returned directly.
        if (magnitude == kInt64Max + 1) return Scalar::integer(std::numeric_limits<std::int64_t>::min());
        return Scalar::floating(-static_cast<double>(magnitude));
    }
    if (magnitude <= kInt64Max) return Scalar::integer(static_cast<std::int64_t>(magnitude));
    return Scalar::uinteger(magnitude);
}

// [-+]?([0-9][0-9_]*)?\.[0-9_]*([eE][-+][0-9]+)? with a digit somewhere
// before the exponent; .inf with an optional sign; .nan without one.
std::optional<double> resolve_float(std::string_view s) {
    bool negative = false, signed_ = false;
    std::string_view t = s;
    if (!t.empty() && (t[0] == '+' || t[0] == '-')) {
        negative = t[0] == '-';
        signed_ = true;
        t.remove_prefix(1);
    }
    if (one_of(t, {".inf", ".Inf", ".INF"}))
        return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    if (!signed_ && one_of(t, {".nan", ".NaN", ".NAN"})) return std::numeric_limits<double>::quiet_NaN();

    // Rebuilds the number in the form from_chars takes: no plus sign and no underscores, so
    // +1_000.5 becomes 1000.5.
    std::string text = negative ? "-" : "";
    std::size_t i = 0;
    bool has_digit = false;
    long long int_digits = 0;  // significant digits before the point, for range
    long long frac_zeros = 0;  // zeros after the point before the first other digit
    if (i < t.size() && is_digit(t[i])) {
        for (; i < t.size() && (is_digit(t[i]) || t[i] == '_'); ++i) {
            if (t[i] == '_') continue;
            has_digit = true;
            if (int_digits > 0 || t[i] != '0') ++int_digits;
            text.push_back(t[i]);
        }
    }
    // The point is mandatory, so 1e+5 is not a float here and stays text when untagged.
    if (i == t.size() || t[i] != '.') return std::nullopt;
    text.push_back('.');
    bool frac_nonzero = false;
    for (++i; i < t.size() && (is_digit(t[i]) || t[i] == '_'); ++i) {
        if (t[i] == '_') continue;
        has_digit = true;
        if (t[i] != '0') frac_nonzero = true;
        if (!frac_nonzero) ++frac_zeros;
        text.push_back(t[i]);
    }
    // Rejects a lone point, while 1. and .5 both pass.
    if (!has_digit) return std::nullopt;
    std::string_view exponent;
    if (i < t.size()) {
        if (t[i] != 'e' && t[i] != 'E') return std::nullopt;
        // The exponent needs an explicit sign: 1.5e+3 is a float, 1.5e3 is not.
        if (i + 1 == t.size() || (t[i + 1] != '+' && t[i + 1] != '-')) return std::nullopt;
        exponent = t.substr(i + 1);
        if (exponent.size() < 2) return std::nullopt;
        for (char c : exponent.substr(1))
            if (!is_digit(c)) return std::nullopt;
        text.push_back('e');
        if (exponent[0] == '-') text.push_back('-');
        text.append(exponent.substr(1));
    }
    double d = 0;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), d);
    if (ec == std::errc::result_out_of_range) {
        // Beyond the range of a double: an infinity when large, zero when
        // tiny. Which one follows from the decimal magnitude.
        long long exp = 0;
        // The cap keeps a very long exponent from overflowing exp, and it is still far beyond the
        // range of a double.
        for (char c : exponent.empty() ? std::string_view() : exponent.substr(1))
            exp = std::min(exp * 10 + (c - '0'), 1'000'000'000LL);
        if (!exponent.empty() && exponent[0] == '-') exp = -exp;
        // 1.0e+400 has one integer digit, so 1 + 400 = 401 gives infinity. 0.001e-400 has none and
        // two zeros after the point, so -2 - 400 = -402 gives zero.
        long long magnitude = (int_digits > 0 ? int_digits : -frac_zeros) + exp;
        double v = magnitude > 0 ? std::numeric_limits<double>::infinity() : 0.0;
        return negative ? -v : v;
    }
    if (ec != std::errc() || ptr != text.data() + text.size()) return std::nullopt;
    return d;
}

// A date (yyyy-mm-dd), or a date and a time as YAML 1.1 writes them:
// yyyy-m-d, then T, t or blanks, h:mm:ss, a fraction, and a zone (Z or an
// offset, blanks before it allowed).
bool is_timestamp(std::string_view s) {
    std::size_t i = 0;
    // Consumes up to max digits and reports whether at least min were there. The position moves
    // even on failure, so a second attempt must reset it.
    auto digits = [&](std::size_t min, std::size_t max) {
        std::size_t n = 0;
        while (i < s.size() && n < max && is_digit(s[i])) ++i, ++n;
        return n >= min;
    };
    auto accept = [&](char c) {
        if (i < s.size() && s[i] == c) return ++i, true;
        return false;
    };
    std::size_t start = 0;
    if (!digits(4, 4) || !accept('-')) return false;
    start = i;
    // The date alone needs two-digit month and day: 2001-12-14 passes here, while 2001-1-1 falls
    // through and then fails for want of a time.
    if (digits(2, 2) && accept('-') && digits(2, 2) && i == s.size()) return true;
    // Goes back to just after the year, since the first attempt may have consumed part of the
    // month and day.
    i = start;
    if (!digits(1, 2) || !accept('-') || !digits(1, 2)) return false;
    if (i < s.size() && (s[i] == 'T' || s[i] == 't')) {
        ++i;
    } else {
        std::size_t blanks = i;
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
        if (i == blanks) return false;
    }
    if (!digits(1, 2) || !accept(':') || !digits(2, 2) || !accept(':') || !digits(2, 2)) return false;
    if (accept('.')) digits(0, std::string_view::npos);
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    if (i == s.size()) return true;
    if (accept('Z')) return i == s.size();
    if (!accept('+') && !accept('-')) return false;
    if (!digits(1, 2)) return false;
    // Zone minutes need the colon: +5 and +05:30 pass, but +0530 leaves 30 unread and fails the
    // end check.
    if (accept(':') && !digits(2, 2)) return false;
    return i == s.size();
}

// Base64 with padding; white space between the characters is ignored, as a
// block of encoded data is usually folded over several lines.
std::optional<std::string> decode_base64(std::string_view s) {
    auto value = [](char c) -> int {
        if (c >= 'A' && c <= 'Z') return c - 'A';
        if (c >= 'a' && c <= 'z') return c - 'a' + 26;
        if (c >= '0' && c <= '9') return c - '0' + 52;
        if (c == '+') return 62;
        if (c == '/') return 63;
        return -1;
    };
    std::string out;
    // Collects four 6-bit values into 24 bits, which are then written out as up to three bytes.
    std::uint32_t group = 0;
    int count = 0, padding = 0;
    for (char c : s) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') continue;
        if (c == '=') {
            // Padding can stand only in the third or fourth place of a group, as one character
            // alone holds too few bits for a byte.
            if (count < 2) return std::nullopt;
            ++padding;
            ++count;
        } else {
            int v = value(c);
            if (v < 0 || padding > 0) return std::nullopt;
            group = group << 6 | static_cast<std::uint32_t>(v);
            ++count;
        }
        if (count == 4) {
            // Moves the bits to where a full group has them. TQ== collects 19 and 16, so 1232
            // shifted by 12 has 77 in its top byte, the single byte M.
            group <<= 6 * padding;
            out.push_back(static_cast<char>(group >> 16));
            if (padding < 2) out.push_back(static_cast<char>(group >> 8 & 0xff));
            if (padding < 1) out.push_back(static_cast<char>(group & 0xff));
            if (padding > 0) padding = 3;  // nothing may follow a padded group
            group = 0;
            count = 0;
        }
    }
    // An unfinished group is an error, so the padding cannot be left out; empty input decodes to
    // an empty string.
    if (count != 0) return std::nullopt;
    return out;
}

sys::Result<Resolved> resolve_scalar(std::string_view value, std::string_view tag, bool plain) {
    auto text = [&] { return Resolved{Scalar::string(value)}; };
    auto of = [](Scalar s) { return Resolved{s}; };
    if (tag.empty()) {
        if (!plain) return text();
        if (is_null(value)) return of(Scalar::null());
        if (auto b = resolve_bool(value)) return of(Scalar::boolean(*b));
        if (auto i = resolve_int(value)) return of(*i);
        if (auto f = resolve_float(value)) return of(Scalar::floating(*f));
        return text();
    }
    std::string_view type = core_type(tag);
    // The tag "!" and an application's own tags keep the text as written, even for a plain 123 or
    // true.
    if (type.empty()) return text();
    auto cannot = [&]() {
        return sys::Error{"cannot decode \"" + std::string(value) + "\" as !!" + std::string(type)};
    };
    if (type == "str" || type == "merge") return text();
    // The explicit Result is needed because the two branches have different types.
    if (type == "null") return is_null(value) ? sys::Result<Resolved>(of(Scalar::null())) : cannot();
    if (type == "bool") {
        if (auto b = resolve_bool(value)) return of(Scalar::boolean(*b));
        return cannot();
    }
    if (type == "int") {
        auto i = resolve_int(value);
        // resolve_int gives Float beyond the 64-bit ranges, which an explicit int tag does not
        // accept.
        if (!i || i->kind == Node::Kind::Float) return cannot();
        return of(*i);
    }
    if (type == "float") {
        if (auto f = resolve_float(value)) return of(Scalar::floating(*f));
        // The float tag also takes integer forms, which resolve_float rejects for lack of a point:
        // 12 becomes 12.0 and 0x10 becomes 16.0.
        if (auto i = resolve_int(value)) {
            if (i->kind == Node::Kind::Int) return of(Scalar::floating(static_cast<double>(i->i)));
            if (i->kind == Node::Kind::Uint) return of(Scalar::floating(static_cast<double>(i->u)));
            return of(*i);
        }
        return cannot();
    }
    // A timestamp is only checked for its form; the value stays text.
    if (type == "timestamp") return is_timestamp(value) ? sys::Result<Resolved>(text()) : cannot();
    if (type == "binary") {
        if (auto bytes = decode_base64(value)) {
            // The text is left empty here because moving the result may move the decoded
            // characters. With owns set, get() makes the view afresh, valid while the Resolved
            // lives.
            Resolved r{Scalar::string("")};
            r.owns = true;
            r.decoded = std::move(*bytes);
            return r;
        }
        return cannot();
    }
    // Collection types cannot be carried by a scalar; other names under the YAML prefix fall
    // through to text.
    if (type == "map" || type == "seq" || type == "set" || type == "omap" || type == "pairs") return cannot();
    return text();
}

}  // namespace configloader::formats::yaml
