// The option parser, the command-word scan and the completion answer take any
// words without crashing; words are the input split at NUL bytes.
#include <cstdint>
#include <string>
#include <vector>

#include "cli/cli.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Starting with one empty word means back() is valid at once, and empty input still gives one
    // word.
    std::vector<std::string> words(1);
    // The 63rd NUL creates word 64 and ends the loop, so that word stays empty and later bytes are
    // ignored.
    for (std::size_t i = 0; i < size && words.size() < 64; ++i) {
        if (data[i] == 0) words.emplace_back();
        else words.back().push_back(static_cast<char>(data[i]));
    }
    // The flags get the addresses of these strings, so both must outlive the parsing and apply
    // calls below.
    std::string config, tmpl;
    cli::Command root{.use = "divovo-cli", .short_desc = "", .long_desc = "", .run = {},
                      .persistent = {}};
    root.persistent_flags().add_string(&config, "config", "", "", "config file");
    root.persistent_flags().add_string(&tmpl, "template", "t", "", "template file");
    (void)cli::command_words(cli::parsing_set(root), words);

    bool help = false;
    cli::OptionSet set = cli::parsing_set(root);
    set.add_bool(&help, "help", "h", false, "help for divovo-cli");
    if (auto parsed = cli::parse(set, words); parsed.ok()) cli::apply(*parsed);

    cli::Command request = cli::make_request_command();
    request.parent = &root;
    // The tree is linked by raw pointers both ways, and both commands are locals that live until
    // the return.
    root.subcommands.push_back(&request);
    (void)cli::answer_lines(cli::complete(request, "__complete", words));
    return 0;
}
