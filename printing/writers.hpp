// Inside value printing: the specs of one directive and the writers that
// append one value's text under them. Not part of the component's interface.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "printing/printing.hpp"
#include "text/text.hpp"

namespace printing::detail {

// What one directive asks of the value it prints. The directive reader sets
// it once; every writer reads it by const reference.
struct Specs {
    enum class Sign : std::uint8_t { None, Plus, Space };  // before a number that is not negative
    enum class Align : std::uint8_t { Right, Left };
    enum class Form : std::uint8_t { Plain, Plus, Sharp };  // %v, %+v, %#v

    Sign sign = Sign::None;
    Align align = Align::Right;
    char fill = ' ';                   // '0' only when aligned right
    bool alternate = false;            // the sharp flag, under any verb but v
    bool blank_between_bytes = false;  // the space flag, for %x and %X of a string
    Form form = Form::Plain;
    int width = -1;      // in characters; -1: absent
    int precision = -1;  // -1: absent

    bool has_width() const { return width >= 0; }
    bool has_precision() const { return precision >= 0; }
    // The same specs with blanks as the fill, for forms that never fill
    // with zeros or have placed their zeros already.
    Specs blank_filled() const {
        Specs s = *this;
        s.fill = ' ';
        return s;
    }
};

// Writes what pad has to fill: fill characters on the side of the alignment.
void fill_to_width(std::string& out, const Specs& specs, std::string_view s, std::size_t fill,
                   std::size_t sign_bytes);

// The one place that fills to the width: s, of nchars characters, with the
// fill before it, or with blanks after it when aligned left. A zero fill
// goes after the first sign_bytes bytes, so that a number keeps its sign in
// front. Inline for the common case of a text that needs no fill.
inline void pad(std::string& out, const Specs& specs, std::string_view s, std::size_t nchars,
                std::size_t sign_bytes = 0) {
    if (static_cast<long>(specs.width) <= static_cast<long>(nchars)) {
        out += s;
        return;
    }
    fill_to_width(out, specs, s, static_cast<std::size_t>(specs.width) - nchars, sign_bytes);
}

// As pad, counting the characters of s (an invalid byte as one).
inline void pad_text(std::string& out, const Specs& specs, std::string_view s) {
    pad(out, specs, s, specs.has_width() ? text::count_chars(s) : 0);
}

// Integers: the magnitude u (two's complement when is_signed) in a base.
void write_integer(std::string& out, const Specs& specs, std::uint64_t u, int base, bool is_signed,
                   char32_t verb, bool upper);
void write_char(std::string& out, const Specs& specs, std::uint64_t u);
void write_quoted_char(std::string& out, const Specs& specs, std::uint64_t u);
void write_unicode(std::string& out, const Specs& specs, std::uint64_t u);

// Floating-point numbers under one of the verbs b e E f g G x X; prec -1
// asks for the verb's own default.
void write_float(std::string& out, const Specs& specs, double v, char verb, int prec);
// The shortest round-trip digits laid out as the default form, sign first.
void append_shortest(std::string& out, double v);

// Quoted literals.
void append_quoted(std::string& out, std::string_view s, char quote, bool ascii_only);
void append_quoted_rune(std::string& out, char32_t r, bool ascii_only);
bool can_backquote(std::string_view s);

// One operand under one verb, as a directive prints it.
void print_value(std::string& out, const Specs& specs, const Value& v, char32_t verb);

}  // namespace printing::detail
