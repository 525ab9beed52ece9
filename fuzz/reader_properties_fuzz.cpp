// A file of any content is read or rejected as a whole; never a crash or hang.
#include "fuzz/reader_fuzz.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return read_both_ways(configloader::formats::parse_properties, data, size);
}
