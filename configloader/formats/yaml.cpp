// Placeholder until this reader lands.
#include "configloader/formats/formats.hpp"

namespace configloader::formats {

sys::Result<Tree> parse_yaml(std::string_view) { return sys::Error{"yaml reader not built yet"}; }

}  // namespace configloader::formats
