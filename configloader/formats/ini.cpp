// Placeholder until this reader lands.
#include "configloader/formats/formats.hpp"

namespace configloader::formats {

sys::Result<Tree> parse_ini(std::string_view) { return sys::Error{"ini reader not built yet"}; }

}  // namespace configloader::formats
