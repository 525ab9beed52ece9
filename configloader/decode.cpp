// Decoding the settings into the record's boolean fields, and the decoding
// message with the printed forms and type names of settings.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "configloader/internal.hpp"
#include "printing/printing.hpp"
#include "text/text.hpp"

namespace configloader::detail {

namespace {

using Kind = Tree::Kind;

// Settles the values that are not finite here, so format_float receives finite numbers only.
std::string float_form(double f) {
    if (std::isnan(f)) return "NaN";
    if (std::isinf(f)) return f > 0 ? "+Inf" : "-Inf";
    return printing::format_float(f);
}

// Mappings with keys that are not text print in key order: kind first, then value.
bool key_less(const Tree::Value& a, const Tree::Value& b) {
    // Settling different kinds first means that the switch compares two values of one kind, so the
    // accessor chosen by a's kind fits b too.
    if (a.kind() != b.kind()) return a.kind() < b.kind();
    switch (a.kind()) {
        case Kind::Bool: return a.boolean() < b.boolean();
        case Kind::Int: return a.integer() < b.integer();
        case Kind::Uint: return a.uinteger() < b.uinteger();
        case Kind::Float: return a.floating() < b.floating();
        // Texts, date-times and containers as keys are compared by their printed forms.
        default: return value_form(a) < value_form(b);
    }
}

// Declared ahead because append_entries and append_form call each other for nested containers.
void append_form(std::string& out, const Tree::Value& v);

void append_entries(std::string& out, const Tree::Value& map) {
    out += "map[";
    // Sorts positions, not nodes, so the tree stays untouched. Only a KeyedMap needs it, since the
    // builder keeps its entries in order of appearance; a Map was laid out in key order already.
    std::vector<std::size_t> order(map.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    if (map.kind() == Kind::KeyedMap)
        std::stable_sort(order.begin(), order.end(),
                         [&](std::size_t a, std::size_t b) { return key_less(map.key(a), map.key(b)); });
    // A mapping of a to 1 and b to the list 2, 3 prints as "map[a:1 b:[2 3]]".
    for (std::size_t i = 0; i < order.size(); ++i) {
        if (i) out += ' ';
        append_form(out, map.key(order[i]));
        out += ':';
        append_form(out, map.value(order[i]));
    }
    out += ']';
}

// Shared nodes are walked where they stand; nothing is copied to print them.
// The forms are exact texts of the decoding message: do not reword them.
void append_form(std::string& out, const Tree::Value& v) {
    switch (v.kind()) {
        case Kind::Null: out += "<nil>"; return;
        case Kind::Bool: out += v.boolean() ? "true" : "false"; return;
        case Kind::Int: out += std::to_string(v.integer()); return;
        case Kind::Uint: out += std::to_string(v.uinteger()); return;
        case Kind::Float: out += float_form(v.floating()); return;
        case Kind::String:
        // Text goes out without quotes, so the text "1" and the number 1 look alike; the message
        // tells them apart by type_name.
        case Kind::DateTime: out += v.text(); return;
        case Kind::List:
            out += '[';
            for (std::size_t i = 0; i < v.size(); ++i) {
                if (i) out += ' ';
                append_form(out, v.item(i));
            }
            out += ']';
            return;
        case Kind::Map:
        case Kind::KeyedMap: append_entries(out, v); return;
    }
}

// exact text: do not reword (the decoding message names these types)
std::string type_name(const Tree::Value& v) {
    switch (v.kind()) {
        case Kind::Null: return "null";
        case Kind::Bool: return "bool";
        case Kind::Int: return "integer";
        case Kind::Uint: return "unsigned integer";
        case Kind::Float: return "floating-point number";
        case Kind::String: return "text";
        case Kind::List: return "list";
        case Kind::Map:
        case Kind::KeyedMap: return "map";
        case Kind::DateTime:
            switch (v.date_kind()) {
                case DateTimeKind::OffsetDateTime: return "date-time";
                case DateTimeKind::LocalDateTime: return "local date-time";
                case DateTimeKind::LocalDate: return "local date";
                case DateTimeKind::LocalTime: return "local time";
            }
    }
    return "";
}

Conversion from_text(std::string_view field, std::string_view s) {
    // Empty text is a valid false and not a parse error, for file texts and environment values
    // alike.
    if (s.empty()) return {false, ""};
    if (auto b = text::parse_bool(s)) return {*b, ""};
    // exact text: do not reword
    std::string error = "cannot parse '";
    error.append(field).append("' as bool: ").append(text::bool_syntax_error(printing::quote(s)));
    return {std::nullopt, error};
}

}  // namespace

std::string value_form(const Tree::Value& v) {
    std::string out;
    append_form(out, v);
    return out;
}

// A setting holds a file node, an environment text or a map of nodes. The map case is written out
// below in the same style that append_entries uses.
std::string value_form(const Setting& s) {
    switch (s.kind) {
        case Setting::Kind::File: return value_form(s.file);
        case Setting::Kind::Env: return s.env;
        case Setting::Kind::Map: break;
    }
    std::string out = "map[";
    bool first = true;
    for (const auto& [k, v] : s.map) {
        if (!first) out += ' ';
        first = false;
        out.append(k).append(":").append(value_form(v));
    }
    return out + "]";
}

std::string type_name(const Setting& s) {
    switch (s.kind) {
        case Setting::Kind::File: return type_name(s.file);
        case Setting::Kind::Env: return "text";
        case Setting::Kind::Map: break;
    }
    return "map";
}

// There are three outcomes: a value, an error text, or neither. decode relies on the third to
// leave a field alone.
Conversion to_bool(std::string_view field, const Setting& s) {
    if (s.kind == Setting::Kind::Env) return from_text(field, s.env);
    if (s.kind == Setting::Kind::File) {
        const Tree::Value& v = s.file;
        switch (v.kind()) {
            // Null gives neither value nor error, so the target keeps what it held before
            // decoding.
            case Kind::Null: return {};
            case Kind::Bool: return {v.boolean(), ""};
            // Numbers are true unless zero, so -1 and 0.5 both give true.
            case Kind::Int: return {v.integer() != 0, ""};
            case Kind::Uint: return {v.uinteger() != 0, ""};
            case Kind::Float: return {v.floating() != 0, ""};  // NaN too is not 0
            case Kind::String: return from_text(field, v.text());
            // Lists, maps and date-times leave the switch here and share the error below with
            // settings of kind Map.
            default: break;
        }
    }
    // exact text: do not reword
    std::string error = "'";
    // For the field ConfigureOAuth and the list 1, 2 this gives "'ConfigureOAuth' expected type
    // 'bool', got unconvertible type 'list', value: '[1 2]'".
    error.append(field).append("' expected type 'bool', got unconvertible type '");
    error.append(type_name(s)).append("', value: '").append(value_form(s)).append("'");
    return {std::nullopt, error};
}

// Goes through all fields even after an error, so the fields that convert are written although the
// status reports a failure. A field without a setting keeps its value.
sys::Status decode(const Settings& settings, std::span<const BoolField> fields) {
    std::vector<std::string> errors;
    for (const BoolField& field : fields) {
        const Setting* value = nullptr;
        // The exact spelling goes first. Otherwise the first key that matches without regard to
        // case is used, which is how a lower-cased file key "configureoauth" reaches the field
        // ConfigureOAuth.
        if (auto it = settings.find(std::string(field.name)); it != settings.end()) {
            value = &it->second;
        } else {
            for (const auto& [k, v] : settings)
                if (text::equal_fold(k, field.name)) {
                    value = &v;
                    break;
                }
        }
        if (!value) continue;
        Conversion c = to_bool(field.name, *value);
        if (c.value)
            *field.target = *c.value;
        else if (!c.error.empty())
            errors.push_back(std::move(c.error));
    }
    if (errors.empty()) return {};
    // Sorting makes the message independent of the order in which the fields were given.
    std::sort(errors.begin(), errors.end());
    // The count line, an empty line, then the entries one a line.
    // exact text: do not reword
    std::string message = std::to_string(errors.size()) + " error(s) decoding:\n";
    // Each entry brings its line break in front, so the message has none at its end.
    for (const std::string& e : errors) message.append("\n* ").append(e);
    return sys::Error{message};
}

}  // namespace configloader::detail
