// The configuration as a user meets it: which file is read, how the
// environment overrides it, and what reaches the switch or the message.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <regex>
#include <string>

#include "tests/e2e/harness.hpp"

namespace {

using e2e::File;

// Renders a template that prints the switch, so the output shows both the value in force and a
// decoding message, if there is one, ahead of it. The table tests pass their rows to check, which
// has render start the binary and then compares the results. The memory tests go through limited
// instead, which starts the binary from a shell under an address-space limit, and they are skipped
// when sanitized returns true. A row that expects false from a file that says true shows that the
// file did not count.
const std::string kTemplate = "oauth={{.ConfigureOAuth}}\n";

// Rows fill the members by position, so two empty braces before the last text mean no arguments
// and no environment.
struct Case {
    const char* name;
    std::map<std::string, File> files;
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    std::string out;
};

e2e::Outcome render(const Case& c) {
    e2e::Run r;
    r.args = c.args;
    // These go behind the row's own arguments, which keeps --config next to its value. The "-"
    // makes the program read the template from standard input.
    r.args.insert(r.args.end(), {"-t", "-"});
    r.stdin_data = kTemplate;
    r.files = c.files;
    r.env = c.env;
    return e2e::run(r);
}

// Standard error and the status are the same for every row: even a value that fails to decode is
// reported on standard output, and the run still ends with 0.
void check(const Case& c) {
    auto o = render(c);
    EXPECT_EQ(o.out, c.out) << c.name;
    EXPECT_EQ(o.err, "") << c.name;
    EXPECT_EQ(o.status, 0) << c.name;
}

// Makes a regular file of whatever text it is given. Rows use it for TOML, YAML and the other
// formats as well.
File json(std::string s) { return File{std::move(s)}; }
File dir() { return File{"", File::Kind::Directory}; }
// For a link the content string carries the target, which need not exist.
File link(std::string target) { return File{std::move(target), File::Kind::Symlink}; }

const std::string kTrue = "oauth=true\n";
// This is also the line printed when no file is found or the chosen one cannot be read, so by
// itself it does not tell these cases from a file that says false.
const std::string kFalse = "oauth=false\n";

// Ends with a line feed, so a row can append kFalse: after the message the run goes on with the
// switch off.
std::string message(std::string_view entry) {
    return "unable to decode into struct, 1 error(s) decoding:\n\n* " + std::string(entry) + "\n";
}
// The argument brings its own quotes and escapes. Passing "\"yes\"" gives: parsing "yes": invalid
// syntax.
std::string cannot_parse(std::string_view quoted) {
    return message("cannot parse 'ConfigureOAuth' as bool: text::parse_bool: parsing " + std::string(quoted) +
                   ": invalid syntax");
}
// The value is the printed form of what was read and not its source text, so a JSON null appears
// as <nil> and 1e21 as 1e+21.
std::string unconvertible(std::string_view type, std::string_view value) {
    return message("'ConfigureOAuth' expected type 'bool', got unconvertible type '" + std::string(type) +
                   "', value: '" + std::string(value) + "'");
}

// Being chosen and being readable are separate steps. The config.json that lacks its closing brace
// is still the chosen file, so the valid TOML file beside it is not tried and the switch stays
// false. A directory or a dangling link is not chosen at all, and the search moves on to the next
// name.
TEST(ConfigFile, SearchTakesTheFirstCandidateOnly) {
    // In the last row the byte-order mark is a literal of its own, because a hex escape takes as
    // many hex digits as follow and would swallow the "c" of the key.
    const Case cases[] = {
        {"json", {{"config.json", json(R"({"configureoauth": true})")}}, {}, {}, kTrue},
        {"toml", {{"config.toml", json("configureoauth = true")}}, {}, {}, kTrue},
        {"json before toml",
         {{"config.json", json(R"({"configureoauth": false})")}, {"config.toml", json("configureoauth = true")}},
         {}, {}, kFalse},
        {"a malformed first hides the rest",
         {{"config.json", json(R"({"configureoauth": true)")}, {"config.toml", json("configureoauth = true")}},
         {}, {}, kFalse},
        {"a directory is passed over",
         {{"config.json", dir()}, {"config.toml", json("configureoauth = true")}}, {}, {}, kTrue},
        {"a dangling link is passed over",
         {{"config.json", link("nowhere.json")}, {"config.toml", json("configureoauth = true")}}, {}, {}, kTrue},
        {"a link is followed",
         {{"real", json(R"({"configureoauth": true})")}, {"config.json", link("real")}}, {}, {}, kTrue},
        {"no extension", {{"config", json(R"({"configureoauth": true})")}}, {}, {}, kFalse},
        {"extension in other case", {{"config.JSON", json(R"({"configureoauth": true})")}}, {}, {}, kFalse},
        {"a byte-order mark fails JSON",
         {{"config.json", json("\xEF\xBB\xBF{\"configureoauth\": true}")}}, {}, {}, kFalse},
        {"but not TOML", {{"config.toml", json("\xEF\xBB\xBF" "configureoauth = true")}}, {}, {}, kTrue},
    };
    for (const auto& c : cases) check(c);
}

// A file of each type that sets the switch to the given text.
std::string setting(std::string_view ext, std::string_view value) {
    std::string v(value);
    if (ext == "json") return "{\"configureoauth\": " + v + "}";
    if (ext == "yaml" || ext == "yml") return "configureoauth: " + v + "\n";
    // Keys are matched without regard to case, so the upper-case name sets the same switch as the
    // lower-case one in the other forms.
    if (ext == "dotenv" || ext == "env") return "CONFIGUREOAUTH=" + v + "\n";
    // An extension not tested above ends up here, so a new type with another syntax needs its own
    // line before this one.
    return "configureoauth = " + v + "\n";  // toml, .properties, hcl, ini
}

// Neighbours are compared in pairs, ten pairs for eleven extensions. If each name beats the next
// one in a fixed list, the order of the whole list follows, without trying every combination.
TEST(ConfigFile, SearchFollowsTheOrderOfTheElevenExtensions) {
    const std::vector<std::string> order = {"json", "toml", "yaml", "yml", "properties", "props",
                                            "prop", "hcl", "dotenv", "env", "ini"};
    for (std::size_t i = 0; i + 1 < order.size(); ++i) {
        const std::string first = "config." + order[i], second = "config." + order[i + 1];
        // This matters for the last pair alone, env and ini: there the switch stays false even
        // when the INI file is the one found.
        const bool second_sets = order[i + 1] != "ini";  // an INI key never reaches the top
        // The earlier file says false and the later one true, so true would mean that the order
        // was reversed. The check after this one puts a directory in the earlier place to show
        // that the later file is reached when it should be.
        check({"the earlier one wins", {{first, json(setting(order[i], "false"))},
                                        {second, json(setting(order[i + 1], "true"))}}, {}, {}, kFalse});
        check({"an earlier directory is passed over",
               {{first, dir()}, {second, json(setting(order[i + 1], "true"))}}, {}, {},
               second_sets ? kTrue : kFalse});
    }
}

TEST(ConfigFile, AnExplicitFileReplacesTheSearch) {
    // The config.json here says true and would be found by a search. That is why the rows for a
    // missing file and for settings.YAML expect false: had the program fallen back to the search,
    // they would print true. The empty value in "--config=" does search, and gets true from it.
    const std::map<std::string, File> files = {
        {"config.json", json(R"({"configureoauth": true})")},
        {"settings.json", json(R"({"configureoauth": "T"})")},
        {"a.b.toml", json("ConfigureOAuth = 1")},
        {"settings.YAML", json("configureoauth: true")},
        {"off.json", json(R"({"configureoauth": false})")},
    };
    // The type comes from the text after the last dot, so a.b.toml is TOML, and .env, whose single
    // dot comes first, is a dotenv file.
    const Case cases[] = {
        {"named file", files, {"--config", "settings.json"}, {}, kTrue},
        {"last dot decides", files, {"--config=a.b.toml"}, {}, kTrue},
        {"named file wins over the search", files, {"--config", "off.json"}, {}, kFalse},
        {"unsupported type: nothing read, no search", files, {"--config", "settings.YAML"}, {}, kFalse},
        {"missing file", files, {"--config", "missing.json"}, {}, kFalse},
        {"empty value searches", files, {"--config="}, {}, kTrue},
        {"a file named .env", {{".env", json("CONFIGUREOAUTH=true\n")}}, {"--config", ".env"}, {}, kTrue},
        {"a path through a directory", {{"conf.d", dir()}, {"conf.d/x.yml", json("ConfigureOAuth: on\n")}},
         {"--config", "conf.d/x.yml"}, {}, kTrue},
    };
    for (const auto& c : cases) check(c);
}

// A number is true unless it is zero, so 2.5 and nan are true while 0.0 and -0 are false. Text
// must parse as a bool, except that empty text is false without a message, as are null and an
// empty map. Other text, a filled list or map, and a date produce a message, and the switch stays
// false.
TEST(ConfigFile, ValuesConvertToTheSwitch) {
    auto with = [](const char* file, std::string content) {
        return std::map<std::string, File>{{file, json(std::move(content))}};
    };
    // Expected map texts have sorted keys: Enabled is written before b but printed after it, and
    // in lower case. Inside a list of tables the key keeps its case, hence map[On:1]. A dot in a
    // JSON key makes a level, so "configureoauth.x" yields map[x:1] under the switch.
    const Case cases[] = {
        {"number 1", with("config.json", R"({"configureoauth": 1})"), {}, {}, kTrue},
        {"number 0.0", with("config.json", R"({"configureoauth": 0.0})"), {}, {}, kFalse},
        {"number 2.5", with("config.json", R"({"configureoauth": 2.5})"), {}, {}, kTrue},
        {"negative zero", with("config.json", R"({"configureoauth": -0})"), {}, {}, kFalse},
        {"toml nan", with("config.toml", "configureoauth = nan"), {}, {}, kTrue},
        {"text T", with("config.json", R"({"configureoauth": "T"})"), {}, {}, kTrue},
        {"empty text", with("config.json", R"({"configureoauth": ""})"), {}, {}, kFalse},
        {"toml text true", with("config.toml", "configureoauth = 'true'"), {}, {}, kTrue},
        {"null", with("config.json", R"({"configureoauth": null})"), {}, {}, kFalse},
        {"empty map", with("config.json", R"({"configureoauth": {}})"), {}, {}, kFalse},
        {"keys that differ in case", with("config.json", R"({"ConfigureOAuth": true, "configureoauth": false})"),
         {}, {}, kTrue},
        {"nested key of that name", with("config.json", R"({"a": {"configureoauth": true}})"), {}, {}, kFalse},
        {"text yes", with("config.json", R"({"configureoauth": "yes"})"), {}, {}, cannot_parse("\"yes\"") + kFalse},
        {"text with escapes", with("config.json", R"({"configureoauth": "a\"\\\tb\u00e9"})"), {}, {},
         cannot_parse(R"("a\"\\\tbé")") + kFalse},
        {"list", with("config.json", R"({"configureoauth": [true, null, 1e21, "a b"]})"), {}, {},
         unconvertible("list", "[true <nil> 1e+21 a b]") + kFalse},
        {"map", with("config.toml", "[configureoauth]\nEnabled = true\nb = [1, {c = 2}]"), {}, {},
         unconvertible("map", "map[b:[1 map[c:2]] enabled:true]") + kFalse},
        {"array of tables", with("config.toml", "[[ConfigureOAuth]]\nOn = 1"), {}, {},
         unconvertible("list", "[map[On:1]]") + kFalse},
        {"a dotted key nests", with("config.json", R"({"configureoauth.x": 1})"), {}, {},
         unconvertible("map", "map[x:1]") + kFalse},
        {"date-time", with("config.toml", "configureoauth = 1979-05-27 07:32:00.5+01:00"), {}, {},
         unconvertible("date-time", "1979-05-27T07:32:00.5+01:00") + kFalse},
        {"local date", with("config.toml", "configureoauth = 1979-05-27"), {}, {},
         unconvertible("local date", "1979-05-27") + kFalse},
    };
    for (const auto& c : cases) check(c);
}

// The variable is consulted for keys that the chosen file contains. With no file, an unsupported
// one or one without the key, CONFIGUREOAUTH=true changes nothing, while a key whose value is null
// does count as present.
TEST(ConfigFile, EnvironmentOverridesKeysTheFileHas) {
    const std::map<std::string, File> on = {{"config.json", json(R"({"configureoauth": true})")}};
    const std::map<std::string, File> null = {{"config.json", json(R"({"configureoauth": null})")}};
    // The key in this file is configureoauth.enabled. Setting CONFIGUREOAUTH hides it without
    // turning the switch on, so false is printed and no message. Setting CONFIGUREOAUTH.ENABLED to
    // x replaces the inner value, which the message then shows as map[enabled:x].
    const std::map<std::string, File> nested = {
        {"config.toml", json("[configureoauth]\nenabled = true")}};
    // Text from the environment is parsed like text from a file and is not trimmed: "1" is true,
    // but " true" fails and is quoted in the message with its blank.
    const Case cases[] = {
        {"variable wins", on, {}, {{"CONFIGUREOAUTH", "false"}}, kFalse},
        {"variable sets", {{"config.toml", json("configureoauth = false")}}, {}, {{"CONFIGUREOAUTH", "1"}}, kTrue},
        {"empty counts as absent", on, {}, {{"CONFIGUREOAUTH", ""}}, kTrue},
        {"the name is upper case", on, {}, {{"configureoauth", "false"}, {"ConfigureOAuth", "false"}}, kTrue},
        {"no file, no effect", {}, {}, {{"CONFIGUREOAUTH", "true"}}, kFalse},
        {"a file without the key", {{"config.json", json("{}")}}, {}, {{"CONFIGUREOAUTH", "true"}}, kFalse},
        {"an unsupported file", {{"config.JSON", json("{}")}}, {}, {{"CONFIGUREOAUTH", "true"}}, kFalse},
        {"a null key takes it", null, {}, {{"CONFIGUREOAUTH", "1"}}, kTrue},
        {"text yes", on, {}, {{"CONFIGUREOAUTH", "yes"}}, cannot_parse("\"yes\"") + kFalse},
        {"a blank before", on, {}, {{"CONFIGUREOAUTH", " true"}}, cannot_parse("\" true\"") + kFalse},
        {"hides the keys below", nested, {}, {{"CONFIGUREOAUTH", "true"}}, kFalse},
        {"a nested key by its dotted name", nested, {}, {{"CONFIGUREOAUTH.ENABLED", "x"}},
         unconvertible("map", "map[enabled:x]") + kFalse},
    };
    for (const auto& c : cases) check(c);
}

// A continuation over a Windows line end takes only the carriage return: the
// line feed ends the value. A dotenv line too long to read ends the file
// there, and the keys before it still count.
TEST(ConfigFile, CarriageReturnContinuationAndOverLongDotenvLines) {
    auto with = [](const char* file, std::string content) {
        return std::map<std::string, File>{{file, json(std::move(content))}};
    };
    // The line is 2 + 65533 = 65535 bytes long. One more x, or a carriage return before the line
    // feed, makes it 65536, and reading ends there.
    const std::string at_limit = "X=" + std::string(65533, 'x');
    // In the first row, a continuation that also took the line feed would carry the value on into
    // the x of the next line, and it would no longer read as true.
    const Case cases[] = {
        {".properties continued over CRLF", with("config.properties", "configureoauth = true\\\r\n    x\r\n"), {}, {},
         kTrue},
        {"dotenv line at the limit", with("config.env", "CONFIGUREOAUTH=true\n" + at_limit + "\n"), {}, {}, kTrue},
        {"dotenv line over the limit", with("config.env", "CONFIGUREOAUTH=true\n" + at_limit + "x\n"), {}, {},
         kTrue},
        {"keys after it are not read", with("config.env", at_limit + "x\nCONFIGUREOAUTH=true\n"), {}, {},
         kFalse},
        {"its carriage return counts", with("config.env", at_limit + "\r\nCONFIGUREOAUTH=true\n"), {}, {},
         kFalse},
    };
    for (const auto& c : cases) check(c);
}

TEST(ConfigFile, RemovedWorkingDirectoryIsLoggedAndTheRunGoesOn) {
    e2e::Run r;
    r.args = {"-t", "-"};
    r.stdin_data = kTemplate;
    r.remove_cwd = true;
    // Set to show that the variable has no effect here: no file is found, so the output still ends
    // in oauth=false.
    r.env = {{"CONFIGUREOAUTH", "true"}};
    auto o = e2e::run(r);
    // The time and the system's reason differ between runs, so they are matched by pattern.
    // regex_match must cover the whole output, which rules out further lines, and each of the two
    // log lines has a stamp of its own.
    const std::string stamp = R"(ERROR \d{4}/\d\d/\d\d \d\d:\d\d:\d\d )";
    EXPECT_TRUE(std::regex_match(o.out, std::regex(stamp + "Couldn't discover absolute path\n" + stamp +
                                                   "getwd: [^\n]+\noauth=false\n")))
        << o.out;
    EXPECT_EQ(o.err, "");
    EXPECT_EQ(o.status, 0);
    // An explicit file needs no working directory to be resolved.
    r.args = {"--config", "/nonexistent/config.json", "-t", "-"};
    o = e2e::run(r);
    // The comparison is exact, so neither log line may appear although the directory is gone
    // again, and the missing file itself is passed over without a word.
    EXPECT_EQ(o.out, kFalse);
}

std::string repeat(std::string_view s, std::size_t n) {
    std::string out;
    // The full size is known beforehand; reserving it spares repeated copying while the text
    // grows.
    out.reserve(s.size() * n);
    for (std::size_t i = 0; i < n; ++i) out += s;
    return out;
}

// Each of these files sets the switch to true before the hostile part. False therefore means that
// the file was dropped as a whole, not read up to the point of failure. A crash would show in
// check as a wrong status or missing output.
TEST(ConfigFile, HostileFilesContributeNothingAndNeverCrash) {
    const std::string deep_json = R"({"configureoauth": true, "x": )" + repeat("[", 200000) + repeat("]", 200000) + "}";
    // The table header has 200,001 segments, each a level of nesting, although the text itself
    // contains no nested brackets.
    const std::string deep_toml = "configureoauth = true\n[" + repeat("a.", 200000) + "a]\n";
    // Dots in a key make levels, so this flat-looking object is 5,001 levels deep.
    const std::string deep_key = R"({"configureoauth": true, ")" + repeat("a.", 5000) + R"(a": 1})";
    std::string wide = R"({"configureoauth": true)";
    // The counterpart to the deep files: 300,000 more keys, each with a list of one number, nested
    // no deeper than that. Size alone must not make a file fail, so this row expects true.
    for (int i = 0; i < 300000; ++i) wide += ",\"k" + std::to_string(i) + "\": [" + std::to_string(i) + "]";
    wide += "}";
    const Case cases[] = {
        {"very deep json", {{"config.json", json(deep_json)}}, {}, {}, kFalse},
        {"very deep toml", {{"config.toml", json(deep_toml)}}, {}, {}, kFalse},
        {"a key of very many segments", {{"config.json", json(deep_key)}}, {}, {}, kFalse},
        {"a large flat file is read", {{"config.json", json(wide)}}, {}, {}, kTrue},
    };
    for (const auto& c : cases) check(c);
}

// ---- memory -------------------------------------------------------------------

bool sanitized() {
    // getenv returns null for an unset variable, which has to be ruled out before a string is
    // built from it.
    const char* s = std::getenv("DIVOVO_SANITIZED");
    return s && std::string(s) == "1";  // the sanitizers reserve far more address space
}

// The run, with the child's address space limited (setrlimit through the
// shell's ulimit) to `mib` MiB.
e2e::Outcome limited(std::size_t mib, std::vector<std::string> args, std::map<std::string, File> files,
                     std::string stdin_data = "") {
    e2e::Run r;
    r.program = "/bin/sh";
    // ulimit -v counts in KiB, so 128 MiB becomes 131072. The && keeps the binary from running
    // without the limit if it cannot be set. exec keeps the limit and replaces the shell, so the
    // status and signal seen by the test are the binary's own. The path after the script becomes
    // $0, and the arguments appended next become "$@".
    r.args = {"-c", "ulimit -v " + std::to_string(mib * 1024) + " && exec \"$0\" \"$@\"", e2e::binary()};
    r.args.insert(r.args.end(), args.begin(), args.end());
    r.files = std::move(files);
    r.stdin_data = std::move(stdin_data);
    return e2e::run(r);
}

const std::string kCompleted = "Completion ended with directive: ShellCompDirectiveDefault\n";

// A device that never ends, as the configuration file: it cannot be read to
// its end within memory, so it contributes nothing, like any unreadable file.
TEST(ConfigMemory, AnEndlessDeviceContributesNothing) {
    if (sanitized()) GTEST_SKIP() << "no address-space limit under the sanitizers";
    // The extension selects the reader, so these names send the same endless input to the JSON,
    // YAML and dotenv readers.
    for (const char* name : {"config.json", "config.yaml", "config.env"}) {
        // The first device yields zero bytes without end and so never a line feed; the second
        // yields random bytes, in which line feeds do occur.
        for (const char* device : {"/dev/zero", "/dev/urandom"}) {
            std::map<std::string, File> files = {{name, link(device)}, {"t.tmpl", File{"{{.ConfigureOAuth}}\n"}}};
            auto o = limited(1024, {"-t", "t.tmpl"}, files);
            EXPECT_EQ(o.out, "false\n") << name << " -> " << device;
            EXPECT_EQ(o.err, "") << name << " -> " << device;
            EXPECT_EQ(o.status, 0) << name << " -> " << device;
            // The start-up hook also looks for a configuration when a completion is requested, so
            // the endless file must not spoil that answer either.
            o = limited(1024, {"__complete", ""}, files);
            EXPECT_EQ(o.out, ":0\n") << name << " -> " << device;
            EXPECT_EQ(o.err, kCompleted) << name << " -> " << device;
            EXPECT_EQ(o.status, 0) << name << " -> " << device;
        }
    }
}

// 100,000 aliases of a 30 KB scalar: some 400 KB of file that would expand to
// 3 GB if each alias copied what it names.
std::string aliased_scalar(std::string_view prefix) {
    std::string s(prefix);
    // The first alias is written here and the loop adds the other 99,999, each with a comma before
    // it.
    s += "big: &s \"" + std::string(30000, 'x') + "\"\nmany: [*s";
    for (int i = 1; i < 100000; ++i) s += ", *s";
    return s + "]\n";
}

TEST(ConfigMemory, AliasesShareWhatTheyName) {
    if (sanitized()) GTEST_SKIP() << "no address-space limit under the sanitizers";
    const std::string file = aliased_scalar("configureoauth: true\n");
    // Guards the generator: with a much smaller file the limit below would prove nothing about
    // sharing.
    ASSERT_GT(file.size(), 300000u);
    std::map<std::string, File> files = {{"config.yaml", File{file}}, {"t.tmpl", File{"{{.ConfigureOAuth}}\n"}}};
    // Copies would need 100,000 times 30,000 bytes, about 3 GB, against a limit of 128 MiB.
    // Getting true shows that the file was read to the end within it.
    auto o = limited(128, {"-t", "t.tmpl"}, files);
    EXPECT_EQ(o.out, "true\n");
    EXPECT_EQ(o.err, "");
    EXPECT_EQ(o.status, 0);
    o = limited(128, {"__complete", ""}, files);
    EXPECT_EQ(o.out, ":0\n");
    EXPECT_EQ(o.err, kCompleted);
    EXPECT_EQ(o.status, 0);
    // Under the switch, the aliases are shared too, but the decoding message
    // must print every one of them: 3 GB of text that cannot be built.
    std::string under = "big: &s \"" + std::string(30000, 'x') + "\"\nconfigureoauth: [*s";
    // The anchor stands in front of the switch because YAML requires it to be defined before an
    // alias can name it.
    for (int i = 1; i < 100000; ++i) under += ", *s";
    files["config.yaml"] = File{under + "]\n"};
    o = limited(128, {"-t", "t.tmpl"}, files);
    EXPECT_EQ(o.out, "");
    // Memory runs out after the file has been read, while the message is built. That is not
    // treated as an unreadable file: the run ends with this line and status 1, and nothing reaches
    // standard output.
    EXPECT_EQ(o.err, "divovo-cli: out of memory\n");
    EXPECT_EQ(o.status, 1);
}

// Every reader, handed more than memory holds of what the loader keeps (the
// switch's own value), fails the read: the file contributes nothing.
TEST(ConfigMemory, EachReaderRunningOutOfMemoryFailsTheRead) {
    if (sanitized()) GTEST_SKIP() << "no address-space limit under the sanitizers";
    // Large enough for the parsed values to exceed the limit, while the text of the list files is
    // only about 3 MB.
    const std::size_t n = 1500000;
    // Inside this test the name refers to this lambda and not to the function above, so a change
    // to one does not reach the other.
    auto repeat = [](std::string_view s, std::size_t times) {
        std::string out;
        out.reserve(s.size() * times);
        for (std::size_t i = 0; i < times; ++i) out += s;
        return out;
    };
    struct {
        const char* name;
        std::string content;
    } cases[] = {
        {"config.json", "{\"configureoauth\": [" + repeat("1,", n) + "1]}"},
        {"config.yaml", "configureoauth: [" + repeat("1,", n) + "1]\n"},
        {"config.toml", "configureoauth = [" + repeat("1,", n) + "1]\n"},
        {"config.hcl", "configureoauth = [" + repeat("1,", n) + "1]\n"},
        {"config.properties", [&] {
             std::string s;
             // These rows have no list to fill, so the bulk is made of keys below the switch:
             // 1,500,000 / 4 = 375,000 of them, from k0 to k374999.
             for (std::size_t i = 0; i < n / 4; ++i) s += "configureoauth.k" + std::to_string(i) + " = v\n";
             return s;
         }()},
        {"config.env", [&] {
             std::string s;
             for (std::size_t i = 0; i < n; ++i) s += "K" + std::to_string(i) + "=v\n";
             // The switch comes last, behind 1,500,000 other keys, so printing true would mean
             // that the reader had held them all.
             return s + "CONFIGUREOAUTH=true\n";
         }()},
        {"config.ini", [&] {
             // The section name supplies the upper level, so the keys that follow lie under the
             // switch as they do in the .properties row.
             std::string s = "[configureoauth]\n";
             for (std::size_t i = 0; i < n / 4; ++i) s += "k" + std::to_string(i) + " = v\n";
             return s;
         }()},
    };
    for (const auto& c : cases) {
        std::map<std::string, File> files = {{c.name, File{c.content}}, {"t.tmpl", File{"{{.ConfigureOAuth}}\n"}}};
        // 48 MiB spread over 1,500,001 list elements leaves about 33 bytes for each, with the
        // program itself and the file's text still to be paid for.
        auto o = limited(48, {"-t", "t.tmpl"}, files);
        EXPECT_EQ(o.signal, 0) << c.name;
        // Had a list been read in full, a message about an unconvertible type would stand before
        // this line. Plain false therefore shows that the read failed, and signal 0 that it failed
        // without killing the process.
        EXPECT_EQ(o.out, "false\n") << c.name;
        EXPECT_EQ(o.err, "") << c.name;
        EXPECT_EQ(o.status, 0) << c.name;
    }
}

}  // namespace
