/*
 * Decodes a settings tree into boolean fields and words failures the way Go programs print them.
 * decode finds the value for each field and to_bool converts it; for a kind it cannot convert, the
 * message is built from type_name and value_form. value_form recurses into containers and sorts
 * non-text keys with key_less, which itself falls back on value_form. Nothing is kept between
 * calls.
 */
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "configloader/internal.hpp"
#include "printing/printing.hpp"
#include "text/text.hpp"

namespace configloader::detail {

namespace {

// NaN and the infinities are spelled out here, with Go's explicit plus sign, before format_float
// sees the number.
std::string float_form(double f) {
    if (std::isnan(f)) return "NaN";
    if (std::isinf(f)) return f > 0 ? "+Inf" : "-Inf";
    return printing::format_float(f);
}

// Mappings with non-text keys print in key order: kind first, then value.
bool key_less(const Tree& a, const Tree& b) {
    // Kinds rank by their order in the Tree::Kind enumeration, so reordering it changes the
    // printed text.
    if (a.kind != b.kind) return a.kind < b.kind;
    switch (a.kind) {
        case Tree::Kind::Bool: return a.b < b.b;
        case Tree::Kind::Int: return a.i < b.i;
        case Tree::Kind::Uint: return a.u < b.u;
        case Tree::Kind::Float: return a.f < b.f;
        // Kinds without a case above compare by their printed form.
        default: return value_form(a) < value_form(b);
    }
}

}  // namespace

// Text is printed without quotes, so the string "1" and the number 1 look alike. A map holding a =
// 1 and b = [2, 3] gives "map[a:1 b:[2 3]]".
std::string value_form(const Tree& v) {
    switch (v.kind) {
        case Tree::Kind::Null: return "<nil>";
        case Tree::Kind::Bool: return v.b ? "true" : "false";
        case Tree::Kind::Int: return std::to_string(v.i);
        case Tree::Kind::Uint: return std::to_string(v.u);
        case Tree::Kind::Float: return float_form(v.f);
        case Tree::Kind::String:
        case Tree::Kind::DateTime: return v.s;
        case Tree::Kind::List: {
            std::string out = "[";
            for (std::size_t i = 0; i < v.list.size(); ++i) {
                if (i) out += ' ';
                out += value_form(v.list[i]);
            }
            return out + "]";
        }
        case Tree::Kind::Map: {
            std::string out = "map[";
            bool first = true;
            for (const auto& [k, e] : v.map) {
                if (!first) out += ' ';
                first = false;
                out.append(k).append(":").append(value_form(e));
            }
            return out + "]";
        }
        case Tree::Kind::KeyedMap: {
            // Pointers are sorted, so no subtree is copied, and the stable sort keeps equal keys
            // in their stored order. Integer keys compare as numbers: 10 and 9 print as "map[9:...
            // 10:...]".
            std::vector<const TreePair*> entries;
            for (const auto& e : v.keyed) entries.push_back(&e);
            std::stable_sort(entries.begin(), entries.end(),
                             [](auto* a, auto* b) { return key_less(a->first, b->first); });
            std::string out = "map[";
            for (std::size_t i = 0; i < entries.size(); ++i) {
                if (i) out += ' ';
                out.append(value_form(entries[i]->first)).append(":").append(value_form(entries[i]->second));
            }
            return out + "]";
        }
    }
    return "";
}

// These are Go type names that end up in error text. Only date-times need a second look, at v.dt,
// because they share one kind.
std::string type_name(const Tree& v) {
    switch (v.kind) {
        case Tree::Kind::Null: return "<nil>";
        case Tree::Kind::Bool: return "bool";
        case Tree::Kind::Int: return "int64";
        case Tree::Kind::Uint: return "uint64";
        case Tree::Kind::Float: return "float64";
        case Tree::Kind::String: return "string";
        case Tree::Kind::List: return "[]interface {}";
        case Tree::Kind::Map: return "map[string]interface {}";
        case Tree::Kind::KeyedMap: return "map[interface {}]interface {}";
        case Tree::Kind::DateTime:
            switch (v.dt) {
                case DateTimeKind::OffsetDateTime: return "time.Time";
                case DateTimeKind::LocalDateTime: return "toml.LocalDateTime";
                case DateTimeKind::LocalDate: return "toml.LocalDate";
                case DateTimeKind::LocalTime: return "toml.LocalTime";
            }
    }
    return "";
}

// There are three outcomes: a value, an error, or neither for null, which decode takes as leaving
// the target alone.
Conversion to_bool(std::string_view field, const Tree& v) {
    static constexpr std::string_view yes[] = {"1", "t", "T", "TRUE", "true", "True"};
    // The empty string counts as false, although strconv.ParseBool itself rejects it. Matching is
    // exact, so "tRUE" is in neither list and becomes an error.
    static constexpr std::string_view no[] = {"0", "f", "F", "FALSE", "false", "False", ""};
    std::string error;
    switch (v.kind) {
        case Tree::Kind::Null: return {};
        case Tree::Kind::Bool: return {v.b, ""};
        case Tree::Kind::Int: return {v.i != 0, ""};
        case Tree::Kind::Uint: return {v.u != 0, ""};
        case Tree::Kind::Float: return {v.f != 0, ""};  // NaN too is not 0
        case Tree::Kind::String:
            if (std::find(std::begin(yes), std::end(yes), v.s) != std::end(yes)) return {true, ""};
            if (std::find(std::begin(no), std::end(no), v.s) != std::end(no)) return {false, ""};
            error.append("cannot parse '").append(field).append("' as bool: strconv.ParseBool: parsing ");
            error.append(printing::quote(v.s)).append(": invalid syntax");
            return {std::nullopt, error};
        // A list of 1 and 2 ends here with type '[]interface {}' and value '[1 2]'.
        default:
            error.append("'").append(field).append("' expected type 'bool', got unconvertible type '");
            error.append(type_name(v)).append("', value: '").append(value_form(v)).append("'");
            return {std::nullopt, error};
    }
}

// Failures are collected rather than returned at once, so the remaining fields are still set when
// one fails. A field that fails keeps its earlier value.
sys::Status decode(const Tree& settings, std::span<const BoolField> fields) {
    std::vector<std::string> errors;
    for (const BoolField& field : fields) {
        const Tree* value = nullptr;
        // An exact name wins. Otherwise the first key equal but for case is taken, which is how
        // "ConfigureOAuth" finds a lower-cased "configureoauth".
        if (auto it = settings.map.find(std::string(field.name)); it != settings.map.end()) {
            value = &it->second;
        } else {
            for (const auto& [k, v] : settings.map)
                if (text::equal_fold(k, field.name)) {
                    value = &v;
                    break;
                }
        }
        // A setting that is absent is no error; the target keeps its default.
        if (!value) continue;
        Conversion c = to_bool(field.name, *value);
        if (c.value)
            *field.target = *c.value;
        else if (!c.error.empty())
            errors.push_back(std::move(c.error));
    }
    if (errors.empty()) return {};
    // Sorting makes the message independent of the order of the fields.
    std::sort(errors.begin(), errors.end());
    // The count line, an empty line, then the entries one a line.
    std::string message = std::to_string(errors.size()) + " error(s) decoding:\n";
    for (const std::string& e : errors) message.append("\n* ").append(e);
    return sys::Error{message};
}

}  // namespace configloader::detail
