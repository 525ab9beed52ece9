// Placeholder until this reader lands.
#include "configloader/formats/formats.hpp"

namespace configloader::formats {

sys::Result<Tree> parse_json(std::string_view) { return sys::Error{"json reader not built yet"}; }

}  // namespace configloader::formats
