// One value under one verb: the dispatch on its kind and the padding to the
// width; the default forms, and print/println joining.
#include "printing/writers.hpp"
#include "text/text.hpp"

namespace printing {

namespace detail {

// Adds fill characters around s. Left alignment is tested first, so it beats a zero fill and pads
// with blanks. Zeros go after the first sign_bytes bytes: "-5" with fill 3 and sign_bytes 1 gives
// "-0005". sign_bytes must not exceed the length of s.
void fill_to_width(std::string& out, const Specs& specs, std::string_view s, std::size_t fill,
                   std::size_t sign_bytes) {
    if (specs.align == Specs::Align::Left) {
        out += s;
        out.append(fill, ' ');
    } else if (specs.fill == '0') {
        out += s.substr(0, sign_bytes);
        out.append(fill, '0');
        out += s.substr(sign_bytes);
    } else {
        out.append(fill, ' ');
        out += s;
    }
}

namespace {

// Marks a verb that does not suit the value and still shows the value: "hi" under %d gives
// %!d(string=hi). The value is printed again through print_value under v, which every kind
// accepts, so the recursion ends. The same specs go along, so a width applies to the value inside
// the marker.
void write_bad_verb(std::string& out, const Specs& specs, const Value& v, char32_t verb) {
    out += "%!";
    text::append_utf8(out, verb);
    out.push_back('(');
    if (v.is_absent()) {
        out += "<nil>";
    } else {
        out += type_name(v);
        out.push_back('=');
        print_value(out, specs, v, 'v');
    }
    out.push_back(')');
}

// Cuts s to the precision, counted in characters.
std::string_view truncated(const Specs& specs, std::string_view s) {
    if (!specs.has_precision()) return s;
    std::size_t i = 0;
    // Steps over whole characters, so a multi-byte one is not split: "héllo" at precision 2 moves
    // i to 1 and then 3, keeping "hé". Precision 0 gives the empty text.
    for (long n = specs.precision; n > 0 && i < s.size(); --n) {
        i += static_cast<unsigned char>(s[i]) < 0x80 ? 1 : text::decode(s, i).size;
    }
    return s.substr(0, i);
}

// The cut comes before the padding, so %5.2s of "hello" is three blanks and then "he".
void write_text(std::string& out, const Specs& specs, std::string_view s) { pad_text(out, specs, truncated(specs, s)); }

void write_quoted_text(std::string& out, const Specs& specs, std::string_view s) {
    // The precision limits the source text, not the literal: quotes and escapes are added
    // afterwards and do not count. %.2q of "hello" gives "he" with its quotes.
    s = truncated(specs, s);
    std::string q;
    q.reserve(s.size() + 2);
    // Reached with the sharp flag of %#q. Under %#v the flag parser leaves alternate off and sets
    // the form instead, so that form uses double quotes.
    if (specs.alternate && can_backquote(s)) {
        q.push_back('`');
        q += s;
        q.push_back('`');
    } else {
        append_quoted(q, s, '"', specs.sign == Specs::Sign::Plus);
    }
    pad_text(out, specs, q);
}

// Two hexadecimal digits per byte, at most precision bytes.
void write_text_hex(std::string& out, const Specs& specs, std::string_view s, bool upper) {
    std::size_t length = s.size();
    // Here the precision counts bytes, unlike in truncated, since each byte is printed on its own.
    if (specs.has_precision() && static_cast<std::size_t>(specs.precision) < length)
        length = static_cast<std::size_t>(specs.precision);
    if (length == 0) {
        pad(out, specs, "", 0);
        return;
    }
    const char* hex = upper ? text::kUpperHex : text::kLowerHex;
    const bool blanks = specs.blank_between_bytes;
    std::string h;
    // Five is the most one byte can take: a blank, 0x and two digits.
    h.reserve(length * 5);
    for (std::size_t i = 0; i < length; ++i) {
        // The prefix is written once, or before every byte when blanks separate them. For "hi", %x
        // gives 6869, %#x gives 0x6869, % x gives 68 69 and % #x gives 0x68 0x69.
        if (specs.alternate && (i == 0 || blanks)) {
            if (i > 0) h.push_back(' ');
            h.push_back('0');
            h.push_back(upper ? 'X' : 'x');
        } else if (blanks && i > 0) {
            h.push_back(' ');
        }
        auto b = static_cast<unsigned char>(s[i]);
        h.push_back(hex[b >> 4]);
        h.push_back(hex[b & 0xF]);
    }
    pad(out, specs, h, h.size());
}

void write_bool(std::string& out, const Specs& specs, bool b, char32_t verb) {
    if (verb == 't' || verb == 'v') {
        pad(out, specs, b ? "true" : "false", b ? 4 : 5);
    } else {
        write_bad_verb(out, specs, Value::boolean(b), verb);
    }
}

void write_int_value(std::string& out, const Specs& specs, const Value& v, char32_t verb) {
    bool is_signed = v.kind() == Value::Kind::Int;
    // A byte keeps its number in the same payload member as an integer, so as_int reads both. A
    // negative integer passes on as its two's complement bits, and write_integer recovers the sign
    // from is_signed.
    auto u = static_cast<std::uint64_t>(v.as_int());
    switch (verb) {
        case 'v':
            if (specs.form == Specs::Form::Sharp && !is_signed) {
                Specs hex = specs;  // %#v of a byte: 0x and its digits
                // Must be set by hand, because the flag parser clears alternate under v. A byte of
                // 255 then prints as 0xff.
                hex.alternate = true;
                write_integer(out, hex, u, 16, false, 'v', false);
            } else {
                write_integer(out, specs, u, 10, is_signed, verb, false);
            }
            break;
        case 'd': write_integer(out, specs, u, 10, is_signed, verb, false); break;
        case 'b': write_integer(out, specs, u, 2, is_signed, verb, false); break;
        case 'o':
        // The verb is passed along because write_integer adds the 0o prefix for O but not for o.
        case 'O': write_integer(out, specs, u, 8, is_signed, verb, false); break;
        case 'x': write_integer(out, specs, u, 16, is_signed, verb, false); break;
        case 'X': write_integer(out, specs, u, 16, is_signed, verb, true); break;
        case 'c': write_char(out, specs, u); break;
        case 'q':
            // A negative integer has become a number far above the limit, so %q of -1 gets the
            // bad-verb marker, while %c prints the replacement character.
            if (u <= text::kMaxRune) {
                write_quoted_char(out, specs, u);
            } else {
                write_bad_verb(out, specs, v, verb);
            }
            break;
        case 'U': write_unicode(out, specs, u); break;
        default: write_bad_verb(out, specs, v, verb); break;
    }
}

// Callers must check this before write_float_value, whose default case narrows the verb to char
// and accepts whatever it is given.
bool is_float_verb(char32_t verb) {
    switch (verb) {
        case 'v': case 'b': case 'g': case 'G': case 'x': case 'X':
        case 'f': case 'F': case 'e': case 'E':
            return true;
        default:
            return false;
    }
}

void write_float_value(std::string& out, const Specs& specs, double d, char32_t verb) {
    switch (verb) {
        // A precision of -1 asks for the shortest round-trip digits, and one in the specs
        // overrides it. Exponent form starts at exponent 6: 100000 prints as 100000, and 1000000
        // as 1e+06.
        case 'v': write_float(out, specs, d, 'g', -1); break;
        // F must be turned into f, since the float writer would otherwise treat it as a g form.
        case 'F': write_float(out, specs, d, 'f', 6); break;
        case 'f': case 'e': case 'E': write_float(out, specs, d, static_cast<char>(verb), 6); break;
        default: write_float(out, specs, d, static_cast<char>(verb), -1); break;
    }
}

void write_complex(std::string& out, const Specs& specs, const Value& v, char32_t verb) {
    if (!is_float_verb(verb)) {
        write_bad_verb(out, specs, v, verb);
        return;
    }
    out.push_back('(');
    // Width and precision apply to each part, not to the whole: 1+2i under %4v gives "(   1
    // +2i)".
    write_float_value(out, specs, v.as_complex().real(), verb);
    Specs imaginary = specs;
    imaginary.sign = Specs::Sign::Plus;  // the imaginary part always has its sign
    write_float_value(out, imaginary, v.as_complex().imag(), verb);
    out += "i)";
}

void write_string_value(std::string& out, const Specs& specs, const Value& v, char32_t verb) {
    std::string_view s = v.as_string();
    switch (verb) {
        case 'v':
            // Sharp form is set only under v, and it also reaches strings held in record fields,
            // since records hand their specs down.
            if (specs.form == Specs::Form::Sharp) {
                write_quoted_text(out, specs, s);
            } else {
                write_text(out, specs, s);
            }
            break;
        case 's': write_text(out, specs, s); break;
        case 'q': write_quoted_text(out, specs, s); break;
        case 'x': write_text_hex(out, specs, s, false); break;
        case 'X': write_text_hex(out, specs, s, true); break;
        default: write_bad_verb(out, specs, v, verb); break;
    }
}

// Braces around the fields, each printed with the same verb; %+v and %#v
// name them, %#v the type too.
void write_record(std::string& out, const Specs& specs, const Value& v, char32_t verb) {
    const Record& r = v.as_record();
    // Marks the record once as a whole. Other unsuitable verbs go down to the fields, so %d of a
    // record with one false field gives {%!d(bool=false)}. The marker prints the record again
    // under v, which does not come back here.
    if (verb == 'w') {
        write_bad_verb(out, specs, v, verb);
        return;
    }
    if (specs.form == Specs::Form::Sharp) out += r.type_name();
    out.push_back('{');
    for (std::size_t i = 0; i < r.field_count(); ++i) {
        if (i > 0) out.push_back(' ');
        if (specs.form != Specs::Form::Plain) {
            out += r.field_name(i);
            out.push_back(':');
        }
        // The specs go down unchanged, so a width pads each field and not the braces around them.
        // Nested records take the same path.
        print_value(out, specs, r.field(i), verb);
    }
    out.push_back('}');
}

}  // namespace

void print_value(std::string& out, const Specs& specs, const Value& v, char32_t verb) {
    // Absent values are settled first, because they have no payload for the writers below to read.
    if (v.is_absent()) {
        if (verb == 'T' || verb == 'v') {
            pad(out, specs, "<nil>", 5);
        } else {
            write_bad_verb(out, specs, v, verb);
        }
        return;
    }
    // T asks about the type and not the payload, so it is handled before the dispatch on kind;
    // width and precision still apply to the name.
    if (verb == 'T') {
        write_text(out, specs, type_name(v));
        return;
    }
    // Refused here for every kind, so a record gets one marker instead of one per field.
    if (verb == 'p') {
        write_bad_verb(out, specs, v, verb);
        return;
    }
    switch (v.kind()) {
        case Value::Kind::Bool: write_bool(out, specs, v.as_bool(), verb); break;
        case Value::Kind::Int:
        case Value::Kind::Byte: write_int_value(out, specs, v, verb); break;
        case Value::Kind::Float:
            if (is_float_verb(verb)) {
                write_float_value(out, specs, v.as_float(), verb);
            } else {
                write_bad_verb(out, specs, v, verb);
            }
            break;
        case Value::Kind::Complex: write_complex(out, specs, v, verb); break;
        case Value::Kind::String: write_string_value(out, specs, v, verb); break;
        case Value::Kind::Record: write_record(out, specs, v, verb); break;
        // Already returned above; listed so that the switch names every kind.
        case Value::Kind::Absent: break;
    }
}

}  // namespace detail

// exact text: do not reword
std::string_view type_name(const Value& v) {
    switch (v.kind()) {
        case Value::Kind::Absent: return "<nil>";
        case Value::Kind::Bool: return "bool";
        case Value::Kind::Int: return "int";
        case Value::Kind::Byte: return "uint8";
        case Value::Kind::Float: return "float64";
        case Value::Kind::Complex: return "complex128";
        case Value::Kind::String: return "string";
        case Value::Kind::Record: return v.as_record().type_name();
    }
    return "";
}

void append_default(std::string& out, const Value& v) {
    switch (v.kind()) {
        // Strings and floats skip the specs and padding as a shortcut. The result must stay the
        // same as print_value gives with default specs, as printf's v and record fields go that
        // way.
        case Value::Kind::String: out += v.as_string(); return;
        case Value::Kind::Float: detail::append_shortest(out, v.as_float()); return;
        default: detail::print_value(out, detail::Specs{}, v, 'v'); return;
    }
}

std::string format_default(const Value& v) {
    std::string out;
    append_default(out, v);
    return out;
}

std::string format_float(double f) {
    std::string out;
    detail::append_shortest(out, f);
    return out;
}

namespace {

// Room for the whole result up front, so that a large one is not copied as
// it grows: strings take their size, other forms rarely more than 32 bytes.
std::size_t joined_size(std::span<const Value> args) {
    // One byte per operand covers the blanks and the last one the line feed. This is only an
    // estimate: a longer form, such as a large record, just makes the string grow.
    std::size_t n = args.size() + 1;
    for (const Value& v : args) n += v.kind() == Value::Kind::String ? v.as_string().size() : 32;
    return n;
}

}  // namespace

std::string sprint(std::span<const Value> args) {
    std::string out;
    out.reserve(joined_size(args));
    bool prev_string = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        bool is_string = args[i].kind() == Value::Kind::String;
        // A string on either side suppresses the blank: the operands 1, 2, "a", 3 give "1 2a3".
        if (i > 0 && !is_string && !prev_string) out.push_back(' ');
        append_default(out, args[i]);
        prev_string = is_string;
    }
    return out;
}

std::string sprintln(std::span<const Value> args) {
    std::string out;
    out.reserve(joined_size(args));
    for (std::size_t i = 0; i < args.size(); ++i) {
        // Unlike sprint, strings are separated too: "a" and 1 give "a 1" and a line feed. With no
        // operands the result is the line feed alone.
        if (i > 0) out.push_back(' ');
        append_default(out, args[i]);
    }
    out.push_back('\n');
    return out;
}

}  // namespace printing
