// The YAML 1.1 scalar types: what a scalar's text means, by its form or by
// its explicit tag.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "configloader/formats/builder.hpp"
#include "sys/sys.hpp"

namespace configloader::formats::yaml {

inline constexpr std::string_view kTagPrefix = "tag:yaml.org,2002:";

// The YAML type that a tag names ("int" for tag:yaml.org,2002:int); empty for
// no tag, the non-specific tag "!" and tags of an application's own.
inline std::string_view core_type(std::string_view tag) {
    return tag.starts_with(kTagPrefix) ? tag.substr(kTagPrefix.size()) : std::string_view();
}

std::optional<bool> resolve_bool(std::string_view s);
bool is_null(std::string_view s);
// Int, Uint, or Float for a value beyond the 64-bit ranges.
std::optional<Scalar> resolve_int(std::string_view s);
std::optional<double> resolve_float(std::string_view s);
bool is_timestamp(std::string_view s);
std::optional<std::string> decode_base64(std::string_view s);

// A resolved scalar; its text views the scalar's own text, or `decoded`
// for a binary one.
struct Resolved {
    explicit Resolved(Scalar s) : scalar(s) {}
    Scalar scalar;
    bool owns = false;
    std::string decoded;
    Scalar get() const {
        Scalar s = scalar;
        if (owns) s.text = decoded;
        return s;
    }
};

// A plain untagged scalar resolves by its form; any other untagged scalar is
// text. `tag` is the full tag, "!" for the non-specific one, empty for none.
sys::Result<Resolved> resolve_scalar(std::string_view value, std::string_view tag, bool plain);

}  // namespace configloader::formats::yaml
