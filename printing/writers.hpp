// Inside value printing: the settings of one directive and the writers that
// append one value's text under them. Not part of the component's interface.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "printing/printing.hpp"

namespace printing::detail {

// One directive's settings: the flags, width and precision that the writers
// read. plus_v and sharp_v are the %+v and %#v forms, kept apart from the
// flags so that %+v puts no sign before a number.
struct Settings {
    bool plus = false;
    bool minus = false;
    bool sharp = false;
    bool space = false;
    bool zero = false;
    bool plus_v = false;
    bool sharp_v = false;
    bool wid_present = false;
    bool prec_present = false;
    int wid = 0;
    int prec = 0;
};

// Padding, the one place that fills to the width: n fill characters, zeros
// when the zero flag is on.
void write_padding(std::string& out, const Settings& f, long n);
// s filled to the width on the side that the minus flag picks; the width
// counts characters, an invalid byte as one.
void pad(std::string& out, const Settings& f, std::string_view s);
// As pad, for a text known to hold nchars characters.
void pad_counted(std::string& out, const Settings& f, std::string_view s, std::size_t nchars);

// Integers: the magnitude u (two's complement when is_signed) in a base.
void write_integer(std::string& out, Settings f, std::uint64_t u, int base, bool is_signed, char32_t verb,
                   bool upper);
void write_char(std::string& out, const Settings& f, std::uint64_t u);
void write_quoted_char(std::string& out, const Settings& f, std::uint64_t u);
void write_unicode(std::string& out, Settings f, std::uint64_t u);

// Floating-point numbers under one of the verbs b e E f g G x X; prec -1
// asks for the verb's own default.
void write_float(std::string& out, const Settings& f, double v, char verb, int prec);
// The shortest round-trip digits laid out as the default form, sign first.
void append_shortest(std::string& out, double v);

// Quoted literals.
void append_quoted(std::string& out, std::string_view s, char quote, bool ascii_only);
void append_quoted_rune(std::string& out, char32_t r, bool ascii_only);
bool can_backquote(std::string_view s);

// One operand under one verb, as a directive prints it.
void print_value(std::string& out, Settings& f, const Value& v, char32_t verb);
// The default form, appended.
void append_default(std::string& out, const Value& v);

}  // namespace printing::detail
