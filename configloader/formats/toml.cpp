// Placeholder until this reader lands.
#include "configloader/formats/formats.hpp"

namespace configloader::formats {

sys::Result<Tree> parse_toml(std::string_view) { return sys::Error{"toml reader not built yet"}; }

}  // namespace configloader::formats
