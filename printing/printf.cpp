// The printf directive language: each directive is read into a Directive,
// then its operand is printed by the writer for the operand's kind.
#include "printing/writers.hpp"
#include "text/text.hpp"

namespace printing {

namespace {

using detail::Settings;

// Widths and precisions beyond this are refused; a longer run of digits
// abandons the rest of the format.
constexpr int kMaxNumber = 1000000;

bool too_large(long x) { return x > kMaxNumber || x < -kMaxNumber; }

bool is_digit(char c) { return c >= '0' && c <= '9'; }

struct Number {
    int value = 0;
    bool present = false;
    std::size_t next = 0;  // the first byte after the digits
};

// Digits of s[start, end). Too many of them yield no number and next = end,
// so that whatever follows is skipped.
Number read_number(std::string_view s, std::size_t start, std::size_t end) {
    Number n;
    if (start >= end) {
        n.next = end;
        return n;
    }
    std::size_t i = start;
    for (; i < end && is_digit(s[i]); ++i) {
        if (too_large(n.value)) return Number{0, false, end};
        n.value = n.value * 10 + (s[i] - '0');
        n.present = true;
    }
    n.next = i;
    return n;
}

struct Directive {
    Settings settings;
    char32_t verb = 0;
    bool has_verb = false;    // false: the format ended inside the directive
    bool bad_width = false;   // a "*" width that could not be used
    bool bad_prec = false;    // a "*" precision that could not be used
    bool good_index = true;   // false: an operand index that cannot be used
};

// Reads a format left to right, keeping the operand counter.
class FormatReader {
public:
    FormatReader(std::string_view format, std::span<const Value> args) : format_(format), args_(args) {}

    // Copies the text up to the next "%" and steps over it; false at the end.
    bool literal_text(std::string& out) {
        std::size_t pct = format_.find('%', i_);
        if (pct == std::string_view::npos) pct = format_.size();
        out.append(format_, i_, pct - i_);
        i_ = pct;
        if (i_ >= format_.size()) return false;
        ++i_;
        return true;
    }

    Directive directive() {
        Directive d;
        flags(d.settings);
        bool after_index = operand_index(d);
        width(d, after_index);
        precision(d, after_index);
        if (!after_index) after_index = operand_index(d);
        verb(d);
        return d;
    }

    bool has_operand() const { return arg_ < args_.size(); }
    const Value& take_operand() { return args_[arg_++]; }
    // Operands left after the counter, reported only when no index was used.
    std::span<const Value> extra_operands() const {
        if (reordered_ || arg_ >= args_.size()) return {};
        return args_.subspan(arg_);
    }

private:
    std::size_t end() const { return format_.size(); }

    void flags(Settings& f) {
        for (; i_ < end(); ++i_) {
            switch (format_[i_]) {
                case '#': f.sharp = true; break;
                case '0': f.zero = !f.minus; break;  // never fill with zeros on the right
                case '+': f.plus = true; break;
                case '-':
                    f.minus = true;
                    f.zero = false;
                    break;
                case ' ': f.space = true; break;
                default: return;
            }
        }
    }

    // "[n]": sets the counter to operand n. Returns whether an index of
    // digits was read, usable or not. An index has no digit limit: it only
    // has to name an operand, so a long one is merely out of range.
    bool operand_index(Directive& d) {
        if (i_ >= end() || format_[i_] != '[') return false;
        reordered_ = true;
        std::size_t close = format_.find(']', i_ + 1);
        if (close == std::string_view::npos) {
            i_ += 1;  // only the "[" is passed over
            d.good_index = false;
            return false;
        }
        std::string_view digits = format_.substr(i_ + 1, close - i_ - 1);
        i_ = close + 1;
        std::size_t n = 0;
        for (char c : digits) {
            if (!is_digit(c)) {
                d.good_index = false;
                return false;
            }
            if (n <= args_.size()) n = n * 10 + static_cast<std::size_t>(c - '0');
        }
        if (digits.empty()) {
            d.good_index = false;
            return false;
        }
        if (n >= 1 && n <= args_.size()) {
            arg_ = n - 1;
        } else {
            d.good_index = false;
        }
        return true;
    }

    // "*": the operand under the counter, when it is an integer in range.
    bool star_operand(int& value) {
        value = 0;
        if (arg_ >= args_.size()) return false;
        const Value& v = args_[arg_++];
        long n = 0;
        if (v.kind() == Value::Kind::Int) {
            if (too_large(v.as_int())) return false;
            n = static_cast<long>(v.as_int());
        } else if (v.kind() == Value::Kind::Byte) {
            n = v.as_byte();
        } else {
            return false;
        }
        value = static_cast<int>(n);
        return true;
    }

    void width(Directive& d, bool& after_index) {
        Settings& f = d.settings;
        if (i_ < end() && format_[i_] == '*') {
            ++i_;
            f.wid_present = star_operand(f.wid);
            d.bad_width = !f.wid_present;
            if (f.wid < 0) {  // a negative width pads on the right
                f.wid = -f.wid;
                f.minus = true;
                f.zero = false;
            }
            after_index = false;
            return;
        }
        Number n = read_number(format_, i_, end());
        f.wid = n.value;
        f.wid_present = n.present;
        i_ = n.next;
        if (after_index && f.wid_present) d.good_index = false;  // "%[3]2d"
    }

    void precision(Directive& d, bool& after_index) {
        Settings& f = d.settings;
        if (!(i_ + 1 < end() && format_[i_] == '.')) return;
        ++i_;
        if (after_index) d.good_index = false;  // "%[3].2d"
        after_index = operand_index(d);
        if (i_ < end() && format_[i_] == '*') {
            ++i_;
            f.prec_present = star_operand(f.prec);
            if (f.prec < 0) {
                f.prec = 0;
                f.prec_present = false;
            }
            d.bad_prec = !f.prec_present;
            after_index = false;
            return;
        }
        Number n = read_number(format_, i_, end());
        f.prec = n.value;
        f.prec_present = true;  // a "." alone is precision 0
        i_ = n.next;
    }

    void verb(Directive& d) {
        if (i_ >= end()) return;
        auto b = static_cast<unsigned char>(format_[i_]);
        if (b < 0x80) {
            d.verb = b;
            ++i_;
        } else {
            text::Decoded dec = text::decode(format_, i_);
            d.verb = dec.rune;
            i_ += dec.size;
        }
        d.has_verb = true;
    }

    std::string_view format_;
    std::span<const Value> args_;
    std::size_t i_ = 0;
    std::size_t arg_ = 0;
    bool reordered_ = false;
};

void write_marker(std::string& out, char32_t verb, std::string_view what) {
    out += "%!";
    text::append_utf8(out, verb);
    out += what;
}

void write_extra(std::string& out, std::span<const Value> extra) {
    out += "%!(EXTRA ";
    for (std::size_t i = 0; i < extra.size(); ++i) {
        if (i > 0) out += ", ";
        if (extra[i].is_absent()) {
            out += "<nil>";
            continue;
        }
        out += type_name(extra[i]);
        out.push_back('=');
        Settings f;
        detail::print_value(out, f, extra[i], 'v');
    }
    out.push_back(')');
}

}  // namespace

std::string sprintf(std::string_view format, std::span<const Value> args) {
    std::string out;
    out.reserve(format.size());
    FormatReader reader(format, args);
    while (reader.literal_text(out)) {
        Directive d = reader.directive();
        if (d.bad_width) out += "%!(BADWIDTH)";
        if (d.bad_prec) out += "%!(BADPREC)";
        if (!d.has_verb) {
            out += "%!(NOVERB)";
            break;
        }
        if (d.verb == '%') {
            out.push_back('%');  // takes no operand and ignores width and precision
        } else if (!d.good_index) {
            write_marker(out, d.verb, "(BADINDEX)");
        } else if (!reader.has_operand()) {
            write_marker(out, d.verb, "(MISSING)");
        } else {
            Settings& f = d.settings;
            if (d.verb == 'v') {
                f.sharp_v = f.sharp;
                f.sharp = false;
                f.plus_v = f.plus;
                f.plus = false;
            }
            detail::print_value(out, f, reader.take_operand(), d.verb);
        }
    }
    std::span<const Value> extra = reader.extra_operands();
    if (!extra.empty()) write_extra(out, extra);
    return out;
}

}  // namespace printing
