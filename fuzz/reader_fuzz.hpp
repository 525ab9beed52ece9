// What every reader target does with its input: read it as the reader
// delivers it, then as the loader keeps it (keys lower-cased, only the
// switch's settings kept).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "configloader/formats/formats.hpp"

template <class Reader>
int read_both_ways(Reader reader, const std::uint8_t* data, std::size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    (void)reader(bytes, configloader::formats::BuildOptions{});
    configloader::formats::BuildOptions loader;
    loader.lower_keys = true;
    loader.keep = [](std::string_view first) { return first == "configureoauth"; };
    (void)reader(bytes, loader);
    return 0;
}
