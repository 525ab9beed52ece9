#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "cli/cli.hpp"
#include "cmd/cmd.hpp"
#include "configloader/configloader.hpp"
#include "printing/printing.hpp"
#include "template/template.hpp"

namespace cmd {

namespace {

std::string cfgFile;
std::string tmplFile;
divovoConfig config;

void runTemplate(cli::Command&, const std::vector<std::string>&);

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
    if (auto st = loader.unmarshal(fields); !st.ok())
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
        rootCmd.persistent.add_string(&cfgFile, "config", "", "",
                                      "config file (default is ./config.yaml)");
        rootCmd.persistent.add_string(&tmplFile, "template", "t", "",
                                      "template file, or - for stdin");
    }
};

}  // namespace

void Render(sys::Reader& reader) {
    std::string text;
    // An endless source ends here, when memory runs out: nothing is rendered.
    try {
        sys::LineReader lines(reader);
        std::string_view line;
        while (lines.next(line)) {
            text.append(line);
            text.push_back('\n');
        }
    } catch (const std::bad_alloc&) {
        sys::out_of_memory();
    }
    // The parsed templates live until the process ends: nothing is released
    // before then, which also spares the exit a walk over the whole tree.
    static sys::Result<tpl::TemplateSet>* kept = nullptr;
    kept = new sys::Result<tpl::TemplateSet>(tpl::parse("tmpl", text));
    auto& parsed = *kept;
    if (!parsed.ok()) {
        sys::err().write("panic: " + parsed.error().message + "\n\n" +
                         "goroutine 1 [running]:\n"
                         "cmd.Render(reader)\n\tcmd/root.cpp\n"
                         "cmd.runTemplate(cmd, args)\n\tcmd/root.cpp\n"
                         "cli.execute(root, args)\n\tcli/command.cpp\n"
                         "cmd.Execute(argc, argv)\n\tcmd/root.cpp\n"
                         "main()\n\tmain.cpp\n");
        std::_Exit(2);
    }
    printing::Value data = printing::Value::record(
        {"cmd.divovoConfig", "ConfigureOAuth", config.ConfigureOAuth});
    (void)tpl::execute(*parsed, "tmpl", data, sys::out());
}

void Execute(int argc, char** argv) {
    static Init init;  // runs once, after every component it uses has started
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    if (auto err = cli::execute(rootCmd, args)) {
        sys::out().write(*err + "\n");
        std::_Exit(1);
    }
}

}  // namespace cmd
