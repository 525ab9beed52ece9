// Placeholder until this reader lands.
#include "configloader/formats/formats.hpp"

namespace configloader::formats {

sys::Result<Tree> parse_hcl(std::string_view) { return sys::Error{"hcl reader not built yet"}; }

}  // namespace configloader::formats
