// The tool's own logic: the root command, the configuration hook, the run
// action and the renderer.
#pragma once

#include "sys/sys.hpp"

namespace cmd {

struct divovoConfig {
    bool ConfigureOAuth = false;
};

// Runs the root command with the process arguments after the program name;
// on a command-line error prints it on standard output and exits with 1.
void Execute(int argc, char** argv);

// Reads the template text from reader, parses it as "tmpl" and executes it
// against a copy of config, writing to standard output. Exits with status 2
// when the text does not parse.
void Render(sys::Reader& reader);

}  // namespace cmd
