// The tool's own logic: the root command and its options, the configuration
// hook, the run action, the renderer and Execute.
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "cli/cli.hpp"
#include "cmd/cmd.hpp"
#include "configloader/configloader.hpp"
#include "printing/printing.hpp"
#include "templating/templating.hpp"

namespace cmd {

namespace {

// Init registers the addresses of both strings as option targets, so they need static storage.
std::string cfgFile;
std::string tmplFile;
divovoConfig config;

void runTemplate(cli::Command&, const std::vector<std::string>&);

// exact text: do not reword (the help and usage texts show these)
cli::Command rootCmd{
    .use = "divovo-cli",
    .short_desc = "A brief description of your application",
    .long_desc = "A longer description of this command goes here, spanning\n"
                 "a few lines, to be filled in once the command has one.\n"
                 "\n"
                 "It may give examples of how the command is used, the\n"
                 "options that matter most, and where to read more about\n"
                 "them.",
    .run = runTemplate,
    .persistent = {},
};

void initConfig() {
    auto& loader = configloader::instance();
    if (!cfgFile.empty()) {
        loader.set_config_file(cfgFile);
    } else {
        loader.add_config_path(".");
        loader.set_config_name("config");
    }
    loader.automatic_env();
    configloader::BoolField fields[] = {{"ConfigureOAuth", &config.ConfigureOAuth}};
    loader.decode_only(fields);
    (void)loader.read_in_config();
    if (auto st = loader.unmarshal(fields); !st.ok())  // exact text: do not reword
        sys::out().write("unable to decode into struct, " + st.error().message + "\n");
}

void runTemplate(cli::Command&, const std::vector<std::string>&) {
    if (tmplFile == "-") {
        sys::FdReader in(0);
        Render(in);
        return;
    }
    // The opened file is never closed: it lives as long as the process.
    int fd = sys::open_read(tmplFile);
    // A failed open is not reported here; Render gets a reader that fails and takes its usual
    // path.
    if (fd < 0) {
        sys::FailingReader none;
        Render(none);
        return;
    }
    sys::FdReader file(fd);
    Render(file);
}

// Package start-up: the hook first, then the two options.
struct Init {
    Init() {
        cli::on_initialize(initConfig);
        // exact text: do not reword (the usage texts)
        rootCmd.persistent.add_string(&cfgFile, "config", "", "",
                                      "config file (default is ./config.yaml)");
        rootCmd.persistent.add_string(&tmplFile, "template", "t", "",
                                      "template file, or - for stdin");
    }
};

// The record as templates see it: its type name and its one field, which
// printed forms show. exact text: do not reword
class ConfigRecord final : public printing::Record {
public:
    explicit ConfigRecord(const divovoConfig& c) : data_(c) {}
    std::string_view type_name() const override { return "cmd.divovoConfig"; }
    std::size_t field_count() const override { return 1; }
    std::string_view field_name(std::size_t) const override { return "ConfigureOAuth"; }
    printing::Value field(std::size_t) const override { return printing::Value::boolean(data_.ConfigureOAuth); }

private:
    divovoConfig data_;  // the copy taken when execution starts
};

// The functions on the path from the process entry to the abort, innermost
// first, as this program names them. exact text: do not reword
constexpr std::string_view kParseFailureTrace =
    "called from:\n"
    "  cmd::Render (cmd/root.cpp)\n"
    "  cmd::runTemplate (cmd/root.cpp)\n"
    "  cli::execute (cli/command.cpp)\n"
    "  cmd::Execute (cmd/root.cpp)\n"
    "  main (main.cpp)\n";

}  // namespace

void Render(sys::Reader& reader) {
    // The text and the parsed templates live until the process ends: nothing
    // is released before then.
    static sys::Bytes text;
    // An endless source ends here, when memory runs out: nothing is rendered.
    try {
        sys::LineReader lines(reader);
        text = lines.read_text();
    } catch (const std::bad_alloc&) {
        sys::out_of_memory();
    }
    static sys::Result<templating::TemplateSet>* kept = nullptr;
    kept = new sys::Result<templating::TemplateSet>(templating::parse("tmpl", text.view()));
    auto& parsed = *kept;
    if (!parsed.ok()) {
        if (parsed.error().out_of_memory) sys::out_of_memory();
        // exact text: do not reword (the abort report)
        sys::err().write("panic: " + parsed.error().message + "\n\n" + std::string(kParseFailureTrace));
        std::_Exit(2);
    }
    const ConfigRecord record(config);
    auto st = templating::execute(*parsed, "tmpl", printing::Value::record(&record), sys::out());
    if (!st.ok() && st.error().out_of_memory) sys::out_of_memory();
}

void Execute(int argc, char** argv) {
    static Init init;  // runs once, after every component it uses has started
    std::vector<std::string> args;
    // Starting at 1 skips the program name; with no further arguments the list stays empty.
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    if (auto err = cli::execute(rootCmd, args)) {
        sys::out().write(*err + "\n");
        std::_Exit(1);
    }
}

}  // namespace cmd
