// The usage texts the command line prints, shared by the unit and the
// end-to-end tests of help, the error report and the completion request.
#pragma once

#include <string>

namespace cli_texts {

inline const std::string kRootUsage =
    "Usage:\n"
    "  divovo-cli [flags]\n"
    "\n"
    "Flags:\n"
    "      --config string     config file (default is ./config.yaml)\n"
    "  -h, --help              help for divovo-cli\n"
    "  -t, --template string   template file, or - for stdin\n";

inline const std::string kRequestUsage =
    "Usage:\n"
    "  divovo-cli __complete [command-line]\n"
    "\n"
    "Aliases:\n"
    "  __complete, __completeNoDesc\n"
    "\n"
    "Flags:\n"
    "  -h, --help   help for __complete\n"
    "\n"
    "Global Flags:\n"
    "      --config string     config file (default is ./config.yaml)\n"
    "  -t, --template string   template file, or - for stdin\n";

}  // namespace cli_texts
