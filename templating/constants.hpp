// Values of the constants a template writes: strings, raw strings,
// characters and numbers. Internal to the template engine.
#pragma once

#include <complex>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "sys/sys.hpp"

namespace templating {

// The readings of a number, complex or character constant that exist.
struct NumberReadings {
    bool is_int = false, is_uint = false, is_float = false, is_complex = false;
    std::int64_t int_value = 0;
    std::uint64_t uint_value = 0;
    double float_value = 0;
    std::complex<double> complex_value{};
};

// Length of the number part that the scanner takes loosely at the start of s:
// sign, base prefix, digits, fraction, exponent, "i". It stops before a word
// character that would make the number bad; the scanner judges that.
std::size_t scan_number_part(std::string_view s);

// Value of a string constant ("...") or raw string constant (`...`), quotes
// included; also serves for template names.
sys::Result<std::string> unquote(std::string_view quoted);

// A character constant ('...'), quotes included: its code.
sys::Result<char32_t> unquote_char(std::string_view quoted);

// Readings of a number item, a complex constant item and a character constant.
sys::Result<NumberReadings> read_number(std::string_view text);
sys::Result<NumberReadings> read_complex(std::string_view text);
sys::Result<NumberReadings> read_char_constant(std::string_view text);

}  // namespace templating
