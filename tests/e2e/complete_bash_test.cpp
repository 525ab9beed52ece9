// A real client: bash loads tests/e2e/complete.bash and completes a command
// line the way it would at a <TAB>, without a terminal.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "tests/e2e/harness.hpp"

namespace {

// What bash offers for the command line whose last word is being completed.
e2e::Outcome offered(const std::vector<std::string>& words) {
    std::string script = "source \"$1\" || exit 9\nCOMP_WORDS=(";
    for (const auto& w : words) script += " '" + w + "'";
    script += " )\nCOMP_CWORD=" + std::to_string(words.size() - 1) +
              "\n_divovo_cli\nprintf '<%s>\\n' \"${COMPREPLY[@]}\"\n";
    e2e::Run r;
    r.program = "/bin/bash";
    r.args = {"--norc", "--noprofile", "-c", script, "bash",
              std::string(DIVOVO_SOURCE_DIR) + "/tests/e2e/complete.bash"};
    r.env["DIVOVO_BIN"] = e2e::binary();
    r.files["notes.txt"] = e2e::File{"x"};
    return e2e::run(r);
}

TEST(BashClient, Completes) {
    if (::access("/bin/bash", X_OK) != 0) GTEST_SKIP() << "no bash";
    struct {
        std::vector<std::string> words;
        std::string want;
    } cases[] = {
        {{"divovo-cli", "--c"}, "<--config>\n"},
        {{"divovo-cli", "-"}, "<--config>\n<--template>\n<-t>\n"},
        {{"divovo-cli", "--config", "x", "--"}, "<--template>\n"},
        {{"divovo-cli", "-x"}, "<>\n"},             // directive 4: no file names either
        {{"divovo-cli", "-t", "no"}, "<notes.txt>\n"},  // a value: the shell's own file names
    };
    for (const auto& c : cases) {
        auto o = offered(c.words);
        EXPECT_EQ(o.out, c.want) << testing::PrintToString(c.words);
        EXPECT_EQ(o.err, "") << testing::PrintToString(c.words);
        EXPECT_EQ(o.status, 0) << testing::PrintToString(c.words);
    }
}

}  // namespace
