// HCL configuration files as a user meets them: which values reach the
// switch, what a block gives, and that a malformed file counts for nothing.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "tests/e2e/harness.hpp"

namespace {

using e2e::File;

const std::string kTemplate = "oauth={{.ConfigureOAuth}}\n";

e2e::Outcome render_with(std::string config, std::map<std::string, std::string> env = {},
                         std::string name = "config.hcl") {
    e2e::Run r;
    r.args = {"-t", "-"};
    r.stdin_data = kTemplate;
    r.files[name] = File{std::move(config)};
    r.env = std::move(env);
    return e2e::run(r);
}

std::string unconvertible(std::string_view value) {
    return "unable to decode into struct, 1 error(s) decoding:\n\n"
           "* 'ConfigureOAuth' expected type 'bool', got unconvertible type 'list', value: '" +
           std::string(value) + "'\n";
}

// quoted: the rejected text as %q writes it.
std::string cannot_parse(std::string_view quoted) {
    return "unable to decode into struct, 1 error(s) decoding:\n\n"
           "* cannot parse 'ConfigureOAuth' as bool: text::parse_bool: parsing " +
           std::string(quoted) + ": invalid syntax\n";
}

// A block keeps its key's letter case inside the list it arrives as, and a
// list never converts to the switch, in either syntax.
TEST(HclConfig, BlockIsAListOfOneMap) {
    struct {
        std::string config;
        std::string out;
    } cases[] = {
        {"configureoauth { Enabled = true }\n", unconvertible("[map[Enabled:true]]") + "oauth=false\n"},
        {"ConfigureOAuth = { Enabled = true }\n", unconvertible("[map[Enabled:true]]") + "oauth=false\n"},
        {"{\"configureoauth\": {\"Enabled\": true}}\n", unconvertible("[map[Enabled:true]]") + "oauth=false\n"},
        {"configureoauth \"x\" { On = 1 }\n", unconvertible("[map[x:[map[On:1]]]]") + "oauth=false\n"},
        {"configureoauth \"x\" {}\nconfigureoauth \"y\" {}\n",
         unconvertible("[map[x:[map[]]] map[y:[map[]]]]") + "oauth=false\n"},
        {"configureoauth = [true]\n", unconvertible("[true]") + "oauth=false\n"},
    };
    for (const auto& c : cases) {
        auto o = render_with(c.config);
        EXPECT_EQ(o.out, c.out) << c.config;
        EXPECT_EQ(o.err, "") << c.config;
        EXPECT_EQ(o.status, 0) << c.config;
    }
}

TEST(HclConfig, PlainValuesSetTheSwitch) {
    struct {
        std::string config;
        std::string out;
    } cases[] = {
        {"configureoauth = true\n", "oauth=true\n"},
        {"ConfigureOAuth = true\n", "oauth=true\n"},
        {"\"CONFIGUREOAUTH\" = true\n", "oauth=true\n"},
        {"configureoauth = 1\n", "oauth=true\n"},
        {"configureoauth = 0x0\n", "oauth=false\n"},
        {"configureoauth = 0.0\n", "oauth=false\n"},
        {"configureoauth = 2.5e0\n", "oauth=true\n"},
        {"configureoauth = \"T\"\n", "oauth=true\n"},
        // A heredoc keeps its last line feed.
        {"configureoauth = <<EOF\ntrue\nEOF\n", cannot_parse(R"("true\n")") + "oauth=false\n"},
        {"configureoauth = <<-EOF\n  yes\n  EOF", cannot_parse(R"("yes\n")") + "oauth=false\n"},
        {"configureoauth = false\nconfigureoauth = true\n", "oauth=true\n"},
        {"# settings\r\nconfigureoauth = true\r\n", "oauth=true\n"},
        {"{\"configureoauth\": 1}", "oauth=true\n"},
        {"{\"configureoauth\": true, \"configureoauth\": false}", "oauth=false\n"},
        {"other { configureoauth = true }\n", "oauth=false\n"},
        {"", "oauth=false\n"},
    };
    for (const auto& c : cases) {
        auto o = render_with(c.config);
        EXPECT_EQ(o.out, c.out) << c.config;
        EXPECT_EQ(o.status, 0) << c.config;
    }
}

// A file that does not read contributes no key at all, not even those before
// the fault, and hides the candidates after it.
TEST(HclConfig, MalformedFileCountsForNothing) {
    std::string configs[] = {
        "configureoauth = true\nbroken =\n",
        "configureoauth = true\nx = [1 2]\n",
        "\xEF\xBB\xBF" "configureoauth = true\n",
        std::string("configureoauth = true\n# \0\n", 26),
        "configureoauth = true\n# \xFF\n",
        "configureoauth = true\ns = \"unterminated\n",
        "configureoauth = true\nh = <<EOF\nnever closed\n",
        "{\"configureoauth\": true,}",
    };
    for (const auto& config : configs) {
        e2e::Run r;
        r.args = {"-t", "-"};
        r.stdin_data = kTemplate;
        r.files["config.hcl"] = File{config};
        r.files["config.env"] = File{"CONFIGUREOAUTH=true\n"};
        r.env = {{"CONFIGUREOAUTH", "true"}};
        auto o = e2e::run(r);
        EXPECT_EQ(o.out, "oauth=false\n") << config;
        EXPECT_EQ(o.err, "") << config;
        EXPECT_EQ(o.status, 0) << config;
    }
}

TEST(HclConfig, EnvironmentOverridesTheFile) {
    auto o = render_with("configureoauth = false\n", {{"CONFIGUREOAUTH", "true"}});
    EXPECT_EQ(o.out, "oauth=true\n");
    // The variable replaces the block's list as a whole.
    o = render_with("configureoauth { Enabled = true }\n", {{"CONFIGUREOAUTH", "1"}});
    EXPECT_EQ(o.out, "oauth=true\n");
    // An explicit file of any name is read as HCL by its extension.
    auto e = e2e::Run{};
    e.args = {"--config", "settings.hcl", "-t", "-"};
    e.stdin_data = kTemplate;
    e.files["settings.hcl"] = File{"configureoauth = true\n"};
    EXPECT_EQ(e2e::run(e).out, "oauth=true\n");
}

}  // namespace
