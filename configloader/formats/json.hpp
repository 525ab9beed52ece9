// The JSON reader's grammar layer, for callers that need any top-level value
// (parse_json additionally requires an object or null at the top).
#pragma once

#include <string_view>

#include "configloader/formats/builder.hpp"
#include "configloader/formats/tree.hpp"
#include "sys/sys.hpp"

namespace configloader::formats {

// One JSON value (RFC 8259) surrounded by optional white space; objects
// become maps, arrays lists, every number a double.
sys::Result<Tree> parse_json_value(std::string_view bytes, const BuildOptions& options = {});

}  // namespace configloader::formats
