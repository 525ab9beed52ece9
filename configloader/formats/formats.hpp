// The configuration format readers. Each takes the whole content of a file
// and gives a map, or a failure; the options say what the builder keeps and
// how (the loader lower-cases keys and keeps only what it decodes).
#pragma once

#include <string_view>

#include "configloader/formats/builder.hpp"
#include "configloader/formats/tree.hpp"
#include "sys/sys.hpp"

namespace configloader::formats {

sys::Result<Tree> parse_json(std::string_view bytes, const BuildOptions& options = {});
sys::Result<Tree> parse_yaml(std::string_view bytes, const BuildOptions& options = {});
sys::Result<Tree> parse_toml(std::string_view bytes, const BuildOptions& options = {});
sys::Result<Tree> parse_properties(std::string_view bytes, const BuildOptions& options = {});
sys::Result<Tree> parse_hcl(std::string_view bytes, const BuildOptions& options = {});
sys::Result<Tree> parse_dotenv(std::string_view bytes, const BuildOptions& options = {});
sys::Result<Tree> parse_ini(std::string_view bytes, const BuildOptions& options = {});

}  // namespace configloader::formats
