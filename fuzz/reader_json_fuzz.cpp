// A file of any content is read or rejected as a whole; never a crash or hang.
#include <cstdint>
#include <string_view>

#include "configloader/formats/formats.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto r = configloader::formats::parse_json(
        std::string_view(reinterpret_cast<const char*>(data), size));
    (void)r;
    return 0;
}
