// Placeholder until the Unicode helpers land.
#include "text/text.hpp"

namespace text {
Decoded decode(std::string_view s, std::size_t pos) { return {static_cast<unsigned char>(s[pos]), 1}; }
}  // namespace text
