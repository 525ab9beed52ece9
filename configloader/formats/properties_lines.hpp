// The line format of .properties files: keys and raw values, before any
// ${} expansion.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "sys/sys.hpp"

namespace configloader::formats::properties {

struct Entry {
    std::string key;
    std::string value;
};

// The entries of a file in the order of their keys' first appearance, each
// with the last value given to it. Text is read as UTF-8: a byte that begins
// no valid sequence reads as U+FFFD.
sys::Result<std::vector<Entry>> read_lines(std::string_view bytes);

}  // namespace configloader::formats::properties
