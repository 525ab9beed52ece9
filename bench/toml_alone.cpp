// toml++ alone: parse a file into its own tree and free it, the floor for
// the TOML reader.
#include <string>

#include <toml++/toml.h>

#include "alone.hpp"

int main(int argc, char** argv) {
    return run_alone(argc, argv, [](const std::string& bytes) {
        toml::parse_result r = toml::parse(bytes);
        return static_cast<bool>(r);
    });
}
