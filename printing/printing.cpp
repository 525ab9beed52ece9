// Placeholder until value printing lands: default forms only.
#include "printing/printing.hpp"

namespace printing {

std::string type_name(const Value&) { return ""; }
// The kind is tested before a value is read, because the accessors return their stored member
// without checking that it matches the kind.
std::string format_default(const Value& v) {
    switch (v.kind()) {
        case Value::Kind::Bool: return v.as_bool() ? "true" : "false";
        case Value::Kind::Int: return std::to_string(v.as_int());
        case Value::Kind::String: return v.as_string();
        // The record shows as its boolean field in braces, without the type or field name.
        case Value::Kind::Record: return v.as_record().field ? "{true}" : "{false}";
        default: return "<nil>";
    }
}
// std::to_string writes six digits after the point, so 1.5 gives "1.500000".
std::string format_float(double f) { return std::to_string(f); }
std::string sprint(std::span<const Value>) { return ""; }
std::string sprintln(std::span<const Value>) { return "\n"; }
std::string sprintf(std::string_view f, std::span<const Value>) { return std::string(f); }
std::string quote(std::string_view s) { return "\"" + std::string(s) + "\""; }
std::string quote_rune(char32_t c) { return "'" + std::string(1, static_cast<char>(c)) + "'"; }
std::string format_unicode(char32_t) { return ""; }

}  // namespace printing
