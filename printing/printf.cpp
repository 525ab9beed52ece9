// The printf directive language: each directive is read into its specs,
// then its operand is printed by the writer for the operand's kind.
#include "printing/writers.hpp"
#include "text/text.hpp"

namespace printing {

namespace {

using detail::Specs;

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

// The flags as a directive writes them, one bit each, before they become
// its specs.
enum Flag : unsigned { kPlus = 1, kMinus = 2, kSharp = 4, kSpace = 8, kZero = 16 };

// Every rule that ties the flags together: plus wins over space for the
// sign; minus cancels zero; under the verb v, sharp and plus select the
// forms %#v and %+v and are taken away from the value, so %+v puts no sign
// before a number.
void apply_flags(Specs& specs, unsigned flags, char32_t verb) {
    if (flags == 0) return;  // the specs' defaults
    auto has = [flags](Flag f) { return (flags & f) != 0; };
    const bool v = verb == 'v';
    if (has(kPlus) && !v)
        specs.sign = Specs::Sign::Plus;
    else if (has(kSpace))
        specs.sign = Specs::Sign::Space;
    if (has(kMinus)) specs.align = Specs::Align::Left;
    if (has(kZero) && !has(kMinus)) specs.fill = '0';
    specs.alternate = has(kSharp) && !v;
    specs.blank_between_bytes = has(kSpace);
    if (v && has(kSharp))
        specs.form = Specs::Form::Sharp;
    else if (v && has(kPlus))
        specs.form = Specs::Form::Plus;
}

struct Directive {
    Specs specs;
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
        unsigned f = flags();
        bool after_index = operand_index(d);
        width(d, f, after_index);
        precision(d, after_index);
        if (!after_index) after_index = operand_index(d);
        verb(d);
        apply_flags(d.specs, f, d.verb);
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

    unsigned flags() {
        unsigned f = 0;
        for (; i_ < end(); ++i_) {
            switch (format_[i_]) {
                case '#': f |= kSharp; break;
                case '0': f |= kZero; break;
                case '+': f |= kPlus; break;
                case '-': f |= kMinus; break;
                case ' ': f |= kSpace; break;
                default: return f;
            }
        }
        return f;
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

    void width(Directive& d, unsigned& flags, bool& after_index) {
        int& width = d.specs.width;
        if (i_ < end() && format_[i_] == '*') {
            ++i_;
            d.bad_width = !star_operand(width);
            if (d.bad_width) {
                width = -1;
            } else if (width < 0) {  // a negative width pads on the right
                width = -width;
                flags |= kMinus;
            }
            after_index = false;
            return;
        }
        Number n = read_number(format_, i_, end());
        width = n.present ? n.value : -1;
        i_ = n.next;
        if (after_index && n.present) d.good_index = false;  // "%[3]2d"
    }

    void precision(Directive& d, bool& after_index) {
        int& precision = d.specs.precision;
        if (!(i_ + 1 < end() && format_[i_] == '.')) return;
        ++i_;
        if (after_index) d.good_index = false;  // "%[3].2d"
        after_index = operand_index(d);
        if (i_ < end() && format_[i_] == '*') {
            ++i_;
            // A negative precision is as unusable as a missing one.
            d.bad_prec = !star_operand(precision) || precision < 0;
            if (d.bad_prec) precision = -1;
            after_index = false;
            return;
        }
        Number n = read_number(format_, i_, end());
        precision = n.value;  // a "." alone is precision 0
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

// The markers are exact texts: do not reword them.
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
        detail::print_value(out, Specs{}, extra[i], 'v');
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
            detail::print_value(out, d.specs, reader.take_operand(), d.verb);
        }
    }
    std::span<const Value> extra = reader.extra_operands();
    if (!extra.empty()) write_extra(out, extra);
    return out;
}

}  // namespace printing
