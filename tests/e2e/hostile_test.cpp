// Inputs built to hurt: deep nesting, huge texts, NUL bytes and invalid UTF-8,
// endless sources and expansion bombs. Each gets its normal outcome or a
// clean failure; never a crash, a hang or unbounded memory.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <string>

#include "tests/e2e/harness.hpp"

namespace {

using e2e::File;

std::string repeat(std::string_view s, std::size_t n) {
    std::string out;
    out.reserve(s.size() * n);
    for (std::size_t i = 0; i < n; ++i) out.append(s);
    return out;
}

// The template is stored last, so it replaces an entry of the same name in files. The environment
// stays empty, which leaves the given files as the only source of settings a test adds.
e2e::Outcome render(std::string tmpl, std::map<std::string, File> files = {}) {
    e2e::Run r;
    r.args = {"-t", "t.tmpl"};
    r.files = std::move(files);
    r.files["t.tmpl"] = File{std::move(tmpl)};
    return e2e::run(r);
}

// A configuration file that must contribute nothing, silently, although it
// sets the switch.
void expect_ignored(const char* file, const std::string& content) {
    // The content asks for true, so "false" shows that its value was not taken. The signal is
    // checked apart from the status because a killed process leaves status at -1.
    auto o = render("{{.ConfigureOAuth}}\n", {{file, File{content}}});
    EXPECT_EQ(o.signal, 0) << file;
    EXPECT_EQ(o.status, 0) << file;
    EXPECT_EQ(o.out, "false\n") << file;
    EXPECT_EQ(o.err, "") << file;
}

// The first three texts never close their blocks, while the parentheses are balanced, so there it
// is the depth and not a missing end that fails. Signal 0 with status 2 tells a reported parse
// error from an exhausted stack.
TEST(Hostile, TemplatesNestedAMillionDeepFailToParse) {
    struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"ifs", repeat("{{if 1}}\n", 1000000)},
        {"withs", repeat("{{with 1}}\n", 1000000)},
        {"blocks", repeat("{{block \"b\" 1}}\n", 1000000)},
        {"parentheses", "{{" + repeat("(", 30000) + "1" + repeat(")", 30000) + "}}\n"},
    };
    for (const auto& c : cases) {
        auto o = render(c.text);
        EXPECT_EQ(o.signal, 0) << c.name;
        EXPECT_EQ(o.status, 2) << c.name;
        EXPECT_EQ(o.out, "") << c.name;
        // With position 0, rfind can match only at the start, which makes this a prefix test; the
        // rest of the message is left open.
        EXPECT_EQ(o.err.rfind("panic: template: tmpl:", 0), 0u) << c.name << ": " << o.err.substr(0, 200);
    }
}

// Except in config.ini, where it follows the deep section header, the switch is set ahead of the
// deep part. A reader that kept the keys found before the fault would print true.
TEST(Hostile, ConfigurationsNestedAMillionDeepContributeNothing) {
    const std::size_t n = 1000000;
    struct {
        const char* file;
        std::string content;
    } cases[] = {
        {"config.json", "{\"configureoauth\": true, \"a\": " + repeat("[", n) + repeat("]", n) + "}"},
        {"config.yaml", "configureoauth: true\na: " + repeat("[", n) + repeat("]", n) + "\n"},
        {"config.toml", "configureoauth = true\na = " + repeat("[", n) + repeat("]", n) + "\n"},
        {"config.hcl", "configureoauth = true\na = " + repeat("[", n) + repeat("]", n) + "\n"},
        {"config.properties", "configureoauth = true\n" + repeat("a.", n) + "b = 1\n"},
        {"config.ini", "[" + repeat("a.", n) + "b]\nconfigureoauth = true\n"},
    };
    for (const auto& c : cases) expect_ignored(c.file, c.content);
}

TEST(Hostile, HundredMegabyteTemplate) {
    const std::string line = "a line of text with an action {{.ConfigureOAuth}} in it\n";
    const char* sanitized = std::getenv("DIVOVO_SANITIZED");
    const std::size_t megabytes = sanitized && std::string(sanitized) == "1" ? 10 : 100;
    // Division rounds down to whole lines: 104857600 / 56 gives 1872457 lines at the full size.
    const std::size_t n = megabytes * 1024 * 1024 / line.size();
    auto o = render(repeat(line, n));
    EXPECT_EQ(o.status, 0);
    // Each 56-byte line loses the 19-byte action and gains the 5 bytes of "false", leaving 42. The
    // 41 bytes compared below are one such line without its line feed.
    EXPECT_EQ(o.out.size(), n * (line.size() - std::string("{{.ConfigureOAuth}}").size() + 5));
    EXPECT_EQ(o.out.substr(0, 41), "a line of text with an action false in it");
}

TEST(Hostile, NulBytesAndInvalidUtf8) {
    // Built by count, because a string made from the literal "\0" would end at the NUL and be
    // empty.
    const std::string nul(1, '\0');
    // The slice rows cut the two-byte letter c3 a9 in half and keep the lone c3. %5s counts that
    // byte as one character and puts four blanks before it.
    struct {
        std::string text, want_out;
        int want_status;
    } cases[] = {
        {"a" + nul + "b\xff\xfe\n", "a" + nul + "b\xff\xfe\n", 0},
        // Invalid bytes of a string constant become U+FFFD; slice can still cut one out.
        {"{{\"" + nul + "\xff\"}}\n", nul + "\xef\xbf\xbd\n", 0},
        {"{{print `\xc3\x28`}}\n", "\xc3\x28\n", 0},
        {"{{$b := slice \"\xc3\xa9\" 0 1}}{{printf \"%q|%x|%5s|%.1s\" $b $b $b $b}}\n",
         "\"\\xc3\"|c3|    \xc3|\xc3\n", 0},
        {"{{$b := slice \"\xc3\xa9\" 0 1}}{{js $b}}{{html \"" + nul + "\"}}{{urlquery $b}}\n",
         "\xc3\xef\xbf\xbd%C3\n", 0},
        {"{{\xff}}\n", "", 2},
        {"{{" + nul + "}}\n", "", 2},
        {"{{.A\xff}}\n", "", 2},
    };
    for (const auto& c : cases) {
        auto o = render(c.text);
        EXPECT_EQ(o.signal, 0);
        EXPECT_EQ(o.status, c.want_status) << testing::PrintToString(c.text) << o.err;
        EXPECT_EQ(o.out, c.want_out) << testing::PrintToString(c.text);
    }
    for (const char* file : {"config.json", "config.yaml", "config.toml", "config.properties",
                             "config.hcl", "config.env", "config.ini"}) {
        // The same bytes go to each format. The rendered value is not compared here, only that the
        // run ends normally and prints no error.
        std::string content = "configureoauth" + nul + " = \xff\xfe true\n\x80\n";
        auto o = render("{{.ConfigureOAuth}}\n", {{file, File{content}}});
        EXPECT_EQ(o.signal, 0) << file;
        EXPECT_EQ(o.status, 0) << file;
        EXPECT_EQ(o.err, "") << file;
    }
}

TEST(Hostile, EndlessAndUnreadableSources) {
    // /dev/zero never ends and has no line feed: the line limit stops it.
    e2e::Run r;
    r.args = {"-t", "/dev/zero"};
    auto o = e2e::run(r);
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out, "");
    // A directory as the template, and as the configuration.
    r.args = {"-t", ".", "--config", "."};
    // Each run gets its own new directory, so "." is an empty one here.
    o = e2e::run(r);
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err, "");
}

TEST(Hostile, ExpansionBombsFailTheFile) {
    std::string props = "configureoauth = true\n", env = "CONFIGUREOAUTH=true\nA=xxxxxxxxxxxxxxxx\n",
                ini = "[s]\nv = x\n";
    // Each step doubles the one it refers to. k1 stands for 2^63 copies of the 16 bytes in k64, or
    // 2^67 bytes, and B63 reaches the same size from A. The properties refer forward to later
    // keys, the env lines back to earlier ones.
    for (int i = 1; i < 64; ++i) {
        props += "k" + std::to_string(i) + " = ${k" + std::to_string(i + 1) + "}${k" + std::to_string(i + 1) + "}\n";
        std::string prev = i == 1 ? "A" : "B" + std::to_string(i - 1);
        env += "B" + std::to_string(i) + "=$" + prev + "$" + prev + "\n";
    }
    props += "k64 = xxxxxxxxxxxxxxxx\n";
    ini += "w = %(v)s%(v)s\n";
    for (int i = 0; i < 60; ++i) ini += "v" + std::to_string(i) + " = %(w)s%(w)s%(w)s%(w)s\n";
    std::string yaml = "configureoauth: true\na: &a [x, x, x, x, x, x, x, x, x, x]\n";
    char prev = 'a';
    // prev trails c by one letter, so the first pass writes "b: &b [*a, *a, ...]" with ten
    // aliases. Each level is ten times the one before: a holds 10 items, and j would hold 10^10
    // when expanded.
    for (char c = 'b'; c <= 'j'; ++c, ++prev) {
        yaml += std::string(1, c) + ": &" + c + " [";
        for (int k = 0; k < 10; ++k) yaml += std::string(k ? ", *" : "*") + prev;
        yaml += "]\n";
    }
    struct {
        const char* file;
        std::string content;
    } cases[] = {
        {"config.properties", props},
        {"config.env", env},
        {"config.ini", ini},
        {"config.yaml", yaml},
    };
    for (const auto& c : cases) expect_ignored(c.file, c.content);
}

}  // namespace
