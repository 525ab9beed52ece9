// The configuration loader: one process-wide instance that finds and reads
// the configuration file, resolves its settings against the environment and
// decodes them into a record.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "configloader/formats/tree.hpp"
#include "sys/sys.hpp"

namespace configloader {

// A boolean field of the record being decoded, matched by its name without
// regard to letter case.
struct BoolField {
    std::string_view name;  // e.g. "ConfigureOAuth"
    bool* target;
};

class Loader {
public:
    void set_config_file(std::string path);  // the explicit file
    void add_config_path(std::string dir);   // "." is resolved to the working directory
    void set_config_name(std::string name);  // also empties the explicit file
    void automatic_env();                    // environment lookup on
    // The fields that decoding will fill: the file is still read and checked
    // whole, but only the settings these can see are kept. Without it, all.
    void decode_only(std::span<const BoolField> fields);
    // Locate, read, parse with keys lower-cased, commit. Running out of
    // memory on the way is a failed read like any other.
    sys::Status read_in_config();
    // Decodes the settings into the fields; on failure the error's message is
    // the decoding error's text ("1 error(s) decoding:\n\n* ...").
    sys::Status unmarshal(std::span<const BoolField> fields);

    const Tree& file_tree() const { return tree_; }

private:
    std::string explicit_file_;
    std::string base_name_ = "config";
    std::vector<std::string> dirs_;
    std::vector<std::string> decoded_;
    bool env_ = false;
    Tree tree_;
};

// The process-wide instance. It lives until the process ends and is never
// destroyed, so that the exit does not walk its tree.
Loader& instance();

}  // namespace configloader
