// Placeholder until the configuration loader lands: reads nothing.
#include "configloader/configloader.hpp"

namespace configloader {

void Loader::set_config_file(std::string path) { explicit_file_ = std::move(path); }
void Loader::add_config_path(std::string dir) { dirs_.push_back(std::move(dir)); }
void Loader::set_config_name(std::string name) {
    base_name_ = std::move(name);
    explicit_file_.clear();
}
void Loader::automatic_env() { env_ = true; }
sys::Status Loader::read_in_config() { return sys::Error{"not found"}; }
sys::Status Loader::unmarshal(std::span<const BoolField>) { return {}; }

Loader& instance() {
    static Loader l;
    return l;
}

}  // namespace configloader
