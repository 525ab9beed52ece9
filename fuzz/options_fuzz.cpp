// The option parser, the command-word scan and the completion answer take any
// words without crashing; words are the input split at NUL bytes.
#include <cstdint>
#include <string>
#include <vector>

#include "cli/internal.hpp"

namespace detail = cli::detail;

// Builds one word list from the input and hands it to the command-word scan, the option parser and
// the completion code, all set up around the same small root command. Results are discarded.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Starting with one word keeps back() valid; empty input gives a single empty word.
    std::vector<std::string> words(1);
    // Creating the 64th word ends the loop, so that word stays empty and the remaining input is
    // dropped.
    for (std::size_t i = 0; i < size && words.size() < 64; ++i) {
        if (data[i] == 0) words.emplace_back();
        else words.back().push_back(static_cast<char>(data[i]));
    }
    std::string config, tmpl;
    cli::Command root_command{.use = "divovo-cli", .short_desc = "", .long_desc = "", .run = {},
                              .persistent = {}};
    root_command.persistent.add_string(&config, "config", "", "", "config file");
    root_command.persistent.add_string(&tmpl, "template", "t", "", "template file");
    detail::CommandState root(root_command);
    detail::RequestCommand request(root);
    (void)detail::command_words(root.options, words);

    bool help = false;
    cli::OptionSet set = root.options;
    set.add_bool(&help, "help", "h", false, "help for divovo-cli");
    // Options are applied only after a successful parse.
    if (auto parsed = detail::parse(set, words); parsed.ok()) detail::apply(*parsed);

    (void)detail::answer_lines(detail::complete(request.state(), "__complete", words));
    return 0;
}
