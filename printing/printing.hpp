// Value printing: the values templates compute with, their default forms,
// print/println joining, the printf directive language and quoting.
#pragma once

#include <complex>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

namespace printing {

class Value;

// Immutable bytes that string values view. Whoever makes a Text keeps it, and
// the bytes it views, alive for as long as any value holds it.
struct Text {
    std::string_view bytes;
};

// A record as printing and templates see it: a type name and named fields.
// Its shape belongs to the program that hands it over.
class Record {
public:
    virtual std::string_view type_name() const = 0;
    virtual std::size_t field_count() const = 0;
    virtual std::string_view field_name(std::size_t i) const = 0;
    virtual Value field(std::size_t i) const = 0;

protected:
    ~Record() = default;
};

// What templates compute with: a tag and a payload, 16 bytes, copied freely.
// A string views a Text and a record is held by pointer, so a copy never
// copies bytes; a complex number, which only a constant makes, points at it.
class Value {
public:
    enum class Kind : std::uint8_t { Absent, Bool, Int, Byte, Float, Complex, String, Record };

    Value() = default;  // the absent value
    static Value absent() { return Value(); }
    static Value boolean(bool b) { Value v(Kind::Bool); v.u_.b = b; return v; }
    static Value integer(std::int64_t i) { Value v(Kind::Int); v.u_.i = i; return v; }
    static Value byte(std::uint8_t u) { Value v(Kind::Byte); v.u_.i = u; return v; }
    static Value floating(double f) { Value v(Kind::Float); v.u_.f = f; return v; }
    static Value complex(const std::complex<double>* c) { Value v(Kind::Complex); v.u_.c = c; return v; }
    // counted: the maker of the text counts its holders (the template engine
    // does so for the strings it makes while it runs).
    static Value string(const Text* t, bool counted = false) {
        Value v(Kind::String);
        v.u_.s = t;
        v.counted_ = counted;
        return v;
    }
    static Value record(const Record* r) { Value v(Kind::Record); v.u_.r = r; return v; }

    Kind kind() const { return kind_; }
    bool is_absent() const { return kind_ == Kind::Absent; }
    bool counted() const { return counted_; }
    bool as_bool() const { return u_.b; }
    std::int64_t as_int() const { return u_.i; }
    std::uint8_t as_byte() const { return static_cast<std::uint8_t>(u_.i); }
    double as_float() const { return u_.f; }
    std::complex<double> as_complex() const { return *u_.c; }
    std::string_view as_string() const { return u_.s->bytes; }
    const Text* as_text() const { return u_.s; }
    const Record& as_record() const { return *u_.r; }

private:
    explicit Value(Kind k) : kind_(k) {}

    Kind kind_ = Kind::Absent;
    bool counted_ = false;
    union Payload {
        bool b;
        std::int64_t i;
        double f;
        const std::complex<double>* c;
        const Text* s;
        const printing::Record* r;
    } u_{.i = 0};
};

static_assert(sizeof(Value) == 16);
static_assert(std::is_trivially_copyable_v<Value>);

// The type name as %T shows it: "bool", "int", "uint8", "float64",
// "complex128", "string", the record's type name, or "<nil>".
std::string_view type_name(const Value& v);

// The default form (%v): e.g. "true", "-3", "1e+06", "(1+2i)", "{false}",
// and "<nil>" for the absent value.
std::string format_default(const Value& v);

// The default form, appended to out.
void append_default(std::string& out, const Value& v);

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
