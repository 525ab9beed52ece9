// Placeholder until this reader lands.
#include "configloader/formats/formats.hpp"

namespace configloader::formats {

sys::Result<Tree> parse_properties(std::string_view) { return sys::Error{"properties reader not built yet"}; }

}  // namespace configloader::formats
