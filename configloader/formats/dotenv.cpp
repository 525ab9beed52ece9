// Placeholder until this reader lands.
#include "configloader/formats/formats.hpp"

namespace configloader::formats {

sys::Result<Tree> parse_dotenv(std::string_view) { return sys::Error{"dotenv reader not built yet"}; }

}  // namespace configloader::formats
