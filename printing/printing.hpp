// Value printing: the values templates compute with, their default forms,
// print/println joining, the printf directive language and quoting.
#pragma once

#include <complex>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace printing {

// The record handed to templates: a type name and one named boolean field.
struct Record {
    std::string type_name;   // e.g. "cmd.divovoConfig"
    std::string field_name;  // e.g. "ConfigureOAuth"
    bool field = false;
};

class Value {
public:
    enum class Kind { Absent, Bool, Int, Byte, Float, Complex, String, Record };

    Value() = default;  // the absent value
    static Value absent() { return Value(); }
    static Value boolean(bool b) { Value v; v.kind_ = Kind::Bool; v.b_ = b; return v; }
    static Value integer(std::int64_t i) { Value v; v.kind_ = Kind::Int; v.i_ = i; return v; }
    static Value byte(std::uint8_t u) { Value v; v.kind_ = Kind::Byte; v.i_ = u; return v; }
    static Value floating(double f) { Value v; v.kind_ = Kind::Float; v.c_ = {f, 0}; return v; }
    static Value complex(std::complex<double> c) { Value v; v.kind_ = Kind::Complex; v.c_ = c; return v; }
    static Value string(std::string s) { Value v; v.kind_ = Kind::String; v.s_ = std::move(s); return v; }
    static Value record(Record r) { Value v; v.kind_ = Kind::Record; v.r_ = std::move(r); return v; }

    Kind kind() const { return kind_; }
    bool is_absent() const { return kind_ == Kind::Absent; }
    bool as_bool() const { return b_; }
    std::int64_t as_int() const { return i_; }
    std::uint8_t as_byte() const { return static_cast<std::uint8_t>(i_); }
    double as_float() const { return c_.real(); }
    std::complex<double> as_complex() const { return c_; }
    const std::string& as_string() const { return s_; }
    const Record& as_record() const { return r_; }

private:
    Kind kind_ = Kind::Absent;
    bool b_ = false;
    std::int64_t i_ = 0;
    std::complex<double> c_{};
    std::string s_;
    Record r_;
};

// The type name as %T shows it: "bool", "int", "uint8", "float64",
// "complex128", "string", the record's type name, or "<nil>".
std::string type_name(const Value& v);

// The default form (%v): e.g. "true", "-3", "1e+06", "(1+2i)", "{false}",
// and "<nil>" for the absent value.
std::string format_default(const Value& v);

// Shortest round-trip form of a double, as the default form prints it.
std::string format_float(double f);

// print: default forms, one blank between two adjacent operands when
// neither is a string.
std::string sprint(std::span<const Value> args);

// println: default forms, one blank between all, then a line feed.
std::string sprintln(std::span<const Value> args);

// printf: the directive language, errors written into the result as markers.
std::string sprintf(std::string_view format, std::span<const Value> args);

// %q of a text: double-quoted, with escapes; invalid UTF-8 bytes as \xNN.
std::string quote(std::string_view s);

// %q of a character: single-quoted, with escapes.
std::string quote_rune(char32_t c);

// %#U of a character: "U+00E9 'é'" (the quoted part only when printable).
std::string format_unicode(char32_t c);

}  // namespace printing
