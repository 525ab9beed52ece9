// The built-in functions a template can call, in one table that the
// compiler asks, and the truth of a value that the executor shares with
// them. Internal to the template engine.
#pragma once

#include <cstddef>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "printing/printing.hpp"
#include "sys/sys.hpp"
#include "templating/strings.hpp"

namespace templating {

using Args = std::span<const printing::Value>;

// Whether if/with, and/or/not treat a value as true.
bool truth(const printing::Value& v);

struct Builtin {
    static constexpr std::size_t kAny = std::numeric_limits<std::size_t>::max();

    std::string_view name;
    std::size_t min_args;  // the piped value counts as the last argument
    std::size_t max_args;
    // New strings come from the executor's store; a result may also be one
    // of the arguments, or a slice of one.
    sys::Result<printing::Value> (*call)(Args args, Strings& strings);

    bool takes(std::size_t n) const { return n >= min_args && n <= max_args; }
};

// The position of that name in the table, or none: templates cannot add
// functions.
std::optional<std::size_t> find_builtin(std::string_view name);
const Builtin& builtin(std::size_t index);

// The escapers on the bytes of their argument text.
std::string escape_html(std::string_view s);
std::string escape_js(std::string_view s);
std::string escape_urlquery(std::string_view s);

}  // namespace templating
