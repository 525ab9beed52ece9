// The loader: discovery, the file tree it keeps, settings against the
// environment, decoding and the whole read.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "configloader/configloader.hpp"
#include "configloader/formats/formats.hpp"
#include "configloader/internal.hpp"
#include "tests/unit/tree_helpers.hpp"

namespace fs = std::filesystem;
using configloader::BoolField;
using configloader::DateTimeKind;
using configloader::Loader;
namespace detail = configloader::detail;

namespace {

using namespace tree_helpers;
using configloader::formats::BuildOptions;

// Trees that the tests read from, kept for as long as the views into them.
const Tree& keep(Tree t) {
    // A deque leaves its existing elements in place when one is added at the end, so the reference
    // returned here, and the views into earlier trees, stay valid while later calls add more. A
    // vector could move its trees on growth. The static storage keeps them until the program ends,
    // which lets tables of cases hold settings that point into trees parsed while the table was
    // built.
    static std::deque<Tree> trees;
    return trees.emplace_back(std::move(t));
}

// A file tree as the loader keeps it, from YAML (or JSON, which YAML reads).
const Tree& loaded(const std::string& yaml) {
    BuildOptions options;
    options.lower_keys = true;
    auto r = configloader::formats::parse_yaml(yaml, options);
    // EXPECT and not ASSERT, because ASSERT returns without a value and this function must return
    // a tree. A parse failure is recorded here and the caller goes on with an empty tree. The
    // message asks for the error only when there is one.
    EXPECT_TRUE(r.ok()) << yaml << ": " << (r.ok() ? "" : r.error().message);
    return keep(r.ok() ? std::move(*r) : Tree());
}

// The value of key v of a YAML or TOML document, as a setting of the file.
detail::Setting file_value(const std::string& text, bool toml = false) {
    // The text becomes the value of a one-entry document, so "[true]" is parsed as "v: [true]" and
    // gets the type its reader gives it. Default options apply, without lower_keys, so keys inside
    // the value keep their case. TOML is used for the date and time kinds.
    auto r = toml ? configloader::formats::parse_toml("v = " + text) : configloader::formats::parse_yaml("v: " + text);
    EXPECT_TRUE(r.ok()) << text;
    const Tree& t = keep(r.ok() ? std::move(*r) : Tree());
    auto v = t.root().find("v");
    EXPECT_TRUE(v.has_value()) << text;
    // The setting holds a view, which is why the tree goes through keep() first. If v was not
    // found the failure is already recorded, and the root stands in so that the empty optional is
    // not dereferenced.
    return {detail::Setting::Kind::File, v ? *v : t.root(), {}, {}};
}
detail::Setting env_value(std::string text) { return {detail::Setting::Kind::Env, {}, std::move(text), {}}; }

// Declared ahead because the two overloads call each other: a setting of kind Map holds Settings,
// whose values are settings again.
std::string show(const detail::Settings& s);
// A value from the file prints with its type, one from the environment as text. An expected I(1)
// or B(true) therefore also proves that the value came from the file, and S("1") in a case with a
// variable that the variable won.
std::string show(const detail::Setting& s) {
    switch (s.kind) {
        case detail::Setting::Kind::File: return tree_helpers::show(s.file);
        case detail::Setting::Kind::Env: return S(s.env);
        case detail::Setting::Kind::Map: return show(s.map);
    }
    // Reached only by a kind outside the three cases, which each return. The "?" then shows up in
    // the failed comparison.
    return "?";
}
std::string show(const detail::Settings& s) {
    std::string out = "{";
    // The size is 1 while only the opening brace is there, so the first entry gets no comma and
    // later ones do: "{", then "{a:..", then "{a:..,b:..". The layout has to match what M()
    // builds, since the tests compare the two as text.
    for (const auto& [k, v] : s) out += (out.size() > 1 ? "," : "") + k + ":" + show(v);
    return out + "}";
}
using tree_helpers::show;

// ---- locating the file ---------------------------------------------------------

class TempDir {
public:
    TempDir() {
        // A writable array and not a pointer to a literal, because mkdtemp replaces the X
        // characters in place. It returns a pointer to this same local buffer, so path_ has to
        // take a copy.
        char tmpl[] = "/tmp/configloader_test.XXXXXX";
        path_ = mkdtemp(tmpl);
    }
    // Removes the directory with all its contents. Symbolic links are removed themselves and not
    // followed, and socket entries go as well.
    ~TempDir() { fs::remove_all(path_); }
    const std::string& path() const { return path_; }
    std::string at(const std::string& name) const { return path_ + "/" + name; }
    void write(const std::string& name, const std::string& content) const {
        // The stream is a temporary, destroyed at the end of the statement. That flushes and
        // closes the file, so its content is complete before a loader opens it.
        std::ofstream(at(name), std::ios::binary) << content;
    }

private:
    std::string path_;
};

// A socket: its status reads as a file that is no directory, yet it cannot be opened.
void make_socket(const std::string& path) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // snprintf cuts the path to the size of sun_path and always ends it with a zero byte. The
    // paths used here, a short name inside a TempDir, are about 40 characters and fit.
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
    // bind() is what creates the entry in the file system, and the entry stays after the
    // descriptor is closed. A failed ASSERT leaves this helper only; the calling test goes on,
    // with the failure recorded.
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ::close(fd);
}

TEST(Discovery, TakesTheFirstCandidateThatIsNoDirectory) {
    // What stands at a candidate's name. The cases separate two outcomes: Directory and Dangling
    // let the search go on to config.toml, while Malformed and Socket end it, so the read fails
    // although a good config.toml lies beside them.
    enum Entry { Valid, Malformed, Directory, Dangling, LinkToValid, Socket };
    struct {
        const char* name;
        std::map<std::string, Entry> files;
        bool read;
        std::string want;
    } cases[] = {
        {"json before toml", {{"config.json", Valid}, {"config.toml", Valid}}, true, M({{"from", S("json")}})},
        {"a malformed first hides the rest", {{"config.json", Malformed}, {"config.toml", Valid}}, false, M({})},
        {"an unreadable first hides the rest", {{"config.json", Socket}, {"config.toml", Valid}}, false, M({})},
        {"a directory is skipped", {{"config.json", Directory}, {"config.toml", Valid}}, true,
         M({{"from", S("toml")}})},
        {"a dangling link is skipped", {{"config.json", Dangling}, {"config.toml", Valid}}, true,
         M({{"from", S("toml")}})},
        {"a link is followed", {{"config.json", LinkToValid}}, true, M({{"from", S("json")}})},
        {"no extension", {{"config", Valid}}, false, M({})},
        {"extension in other case", {{"config.JSON", Valid}, {"config.Toml", Valid}}, false, M({})},
        {"nothing there", {}, false, M({})},
    };
    for (auto& c : cases) {
        TempDir dir;
        for (auto& [name, entry] : c.files) {
            std::string type(detail::file_type(name));
            // The body names the format it is written in, so the tree that was read tells which
            // candidate was taken. Names whose type is not exactly "toml", such as "config" or
            // "config.Toml", get the JSON body; those cases expect no read at all.
            std::string body = type == "toml" ? "from = \"toml\"" : "{\"from\": \"json\"}";
            switch (entry) {
                case Valid: dir.write(name, body); break;
                case Malformed: dir.write(name, "{"); break;
                case Directory: fs::create_directory(dir.at(name)); break;
                // Nothing is created at "nowhere", so the link exists while following it fails.
                case Dangling: fs::create_symlink(dir.at("nowhere"), dir.at(name)); break;
                case LinkToValid:
                    // The target has no extension, so it is no candidate itself and gives no type.
                    // The expected read as JSON must rest on the link's name, config.json.
                    dir.write("real", body);
                    fs::create_symlink(dir.at("real"), dir.at(name));
                    break;
                case Socket: make_socket(dir.at(name)); break;
            }
        }
        // A new loader for each case, so that a tree kept from an earlier successful read cannot
        // pass for the result of this one.
        Loader loader;
        loader.add_config_path(dir.path());
        loader.set_config_name("config");
        EXPECT_EQ(loader.read_in_config().ok(), c.read) << c.name;
        // Compared after failed reads too: a loader that has read nothing yet still has a tree,
        // the empty map.
        EXPECT_EQ(show(loader.file_tree()), c.want) << c.name;
    }
}

TEST(Discovery, AnExplicitFileIsTheOnlyOneTried) {
    TempDir dir;
    dir.write("config.json", "{\"from\": \"search\"}");
    dir.write("settings.YAML", "from: yaml");
    // Two things are tested at once: with two dots in the name the type is the part after the last
    // one, and the key "From" arrives lower-cased as "from".
    dir.write("my.settings.json", "{\"From\": \"explicit\"}");
    struct {
        std::string file;
        bool read;
        std::string want;
    } cases[] = {
        {dir.at("my.settings.json"), true, M({{"from", S("explicit")}})},
        {dir.at("settings.YAML"), false, M({})},   // unsupported: nothing read, no search
        {dir.at("missing.json"), false, M({})},
        {dir.path(), false, M({})},                // no type
        {dir.at("config.json/"), false, M({})},
    };
    for (auto& c : cases) {
        Loader loader;
        loader.set_config_file(c.file);
        EXPECT_EQ(loader.read_in_config().ok(), c.read) << c.file;
        EXPECT_EQ(show(loader.file_tree()), c.want) << c.file;
    }
    // Naming the base again empties the explicit file and searches.
    Loader loader;
    loader.set_config_file(dir.at("settings.YAML"));
    loader.add_config_path(dir.path());
    // The table above shows that settings.YAML as the explicit file makes the read fail. Success
    // here, with the value from config.json, therefore proves that set_config_name dropped the
    // explicit file.
    loader.set_config_name("config");
    ASSERT_TRUE(loader.read_in_config().ok());
    EXPECT_EQ(show(loader.file_tree()), M({{"from", S("search")}}));
}

TEST(Discovery, AFailedReadKeepsWhatWasRead) {
    TempDir dir;
    dir.write("a.json", "{\"k\": 1}");
    // The text breaks off after a complete entry, so the parser has already seen k as 2 when it
    // fails. The old value 1 in the tree afterwards shows that a partial result does not replace
    // what was there.
    dir.write("b.json", "{\"k\": 2, ");
    Loader loader;
    loader.set_config_file(dir.at("a.json"));
    ASSERT_TRUE(loader.read_in_config().ok());
    loader.set_config_file(dir.at("b.json"));
    EXPECT_FALSE(loader.read_in_config().ok());
    // F and not I: a JSON number arrives as a floating-point value, whereas YAML and TOML keep
    // integers as integers.
    EXPECT_EQ(show(loader.file_tree()), M({{"k", F(1)}}));
}

TEST(Discovery, FileTypeIsTheTextAfterTheLastDotOfTheName) {
    // Only the last component of the path counts, so the dot in "conf.d/config" gives no type. A
    // leading dot does count: ".env" has the type "env". A dot at the very end leaves the type
    // empty, as if there were none.
    struct {
        const char* path;
        const char* type;
        bool supported;
    } cases[] = {
        {"settings.yml", "yml", true},   {"a.b.json", "json", true},  {".env", "env", true},
        {"dir.d/x.props", "props", true}, {"x.dotenv", "dotenv", true}, {"app.YAML", "YAML", false},
        {"config", "", false},           {"conf.d/config", "", false}, {"config.", "", false},
        {"x.jsonc", "jsonc", false},
    };
    for (auto& c : cases) {
        EXPECT_EQ(detail::file_type(c.path), c.type) << c.path;
        // file_type returns the text as written and reader_for compares it with case, so "YAML" is
        // a type without a reader. An empty type has no reader either.
        EXPECT_EQ(detail::reader_for(detail::file_type(c.path)) != nullptr, c.supported) << c.path;
    }
}

TEST(Discovery, SearchDirectoriesAreCleanAbsolutePaths) {
    struct {
        const char* in;
        const char* want;
    } cases[] = {
        {"/a/b", "/a/b"}, {"/a/b/", "/a/b"},   {"//a//b", "/a/b"}, {"/a/./b/.", "/a/b"},
        {"/a/../b", "/b"}, {"/../a", "/a"},     {"/", "/"},         {"a/../../b", "../b"},
    };
    // The cleaning works on the text alone; none of these directories has to exist. A ".." removes
    // the part before it and is dropped at the root, so "/../a" gives "/a". In a relative path,
    // "a/../../b" uses up "a" with the first ".." and keeps the second, giving "../b".
    for (auto& c : cases) EXPECT_EQ(detail::clean_path(c.in), c.want) << c.in;
    // An empty directory must not add a slash, which would turn a relative name into one at the
    // root. The root itself already ends in a slash and must not get a second one.
    EXPECT_EQ(detail::join_path("", "config.json"), "config.json");
    EXPECT_EQ(detail::join_path("/", "config.json"), "/config.json");
}

TEST(Discovery, LogLinesCarryLevelLocalDateAndTime) {
    setenv("TZ", "UTC", 1);
    // The C library takes up a changed TZ when tzset runs; the conversion to local time is not
    // bound to look at the variable again on its own.
    tzset();
    EXPECT_EQ(detail::log_line("ERROR", "Couldn't discover absolute path", 0),
              "ERROR 1970/01/01 00:00:00 Couldn't discover absolute path\n");
    setenv("TZ", "Asia/Kolkata", 1);  // +05:30 all year
    tzset();
    // 1700000000 is 2023-11-14 22:13:20 in UTC. Adding 05:30 passes midnight and gives 03:43:20 on
    // the 15th, so the case checks that the date is local as well as the time.
    EXPECT_EQ(detail::log_line("ERROR", "x", 1700000000), "ERROR 2023/11/15 03:43:20 x\n");
    // TZ belongs to the whole process, so it is removed again and tests that run later do not see
    // Kolkata time.
    unsetenv("TZ");
    tzset();
}


// ---- the file tree as the builder keeps it for the loader ---------------------

TEST(FileTree, KeysAreLowerCasedThroughMapsOnly) {
    // When several keys lower-case to the same text, one value is taken whole. A key that had to
    // change wins over one already in lower case, wherever it stands. Among changed keys byte
    // order decides: "AB" < "Ab" < "aB", so the value of "aB", 3, remains. For colliding maps this
    // means that {x: 1} stays and {y: 2} is lost, with no merging.
    struct {
        const char* name;
        const char* yaml;
        std::string want;
    } cases[] = {
        {"nested maps", "ConfigureOAuth: {Enabled: true}", M({{"configureoauth", M({{"enabled", B(true)}})}})},
        {"a changed key beats one already lower", "ConfigureOAuth: true\nconfigureoauth: false",
         M({{"configureoauth", B(true)}})},
        {"of two changed keys the last in byte order", "Ab: 1\nAB: 2\naB: 3", M({{"ab", I(3)}})},
        {"colliding maps are not merged", "A: {x: 1}\na: {y: 2}", M({{"a", M({{"x", I(1)}})}})},
        {"a dot stays in its key", "A.B: 1", M({{"a.b", I(1)}})},
        {"maps in lists keep their keys", "L: [{Enabled: true}]", M({{"l", L({M({{"Enabled", B(true)}})})}})},
        {"characters beyond ASCII", "\xC3\x84\xC3\x96\xC3\x9C: 1\n\xCE\xA3: 2",
         M({{"\xC3\xA4\xC3\xB6\xC3\xBC", I(1)}, {"\xCF\x83", I(2)}})},
        {"non-text keys become text",
         "m: {true: 1, -2: 2, 18446744073709551615: 3, 1.5: 4, 1000.0: 5, 1.0e+21: 6, ~: 7, 'Yes': 8}",
         M({{"m", M({{"true", I(1)}, {"-2", I(2)}, {"18446744073709551615", I(3)}, {"1.5", I(4)}, {"1000", I(5)},
                     {"1000000000000000000000", I(6)}, {"", I(7)}, {"yes", I(8)}})}})},
        // The shortest digits that read back, written out without exponent.
        {"floats as keys take their shortest plain form",
         "configureoauth: {1.0e+23: x, 1.0e+30: xx, 1.5e-7: z, -0.0: w}",
         M({{"configureoauth", M({{"100000000000000000000000", S("x")}, {"1" + std::string(30, '0'), S("xx")},
                                  {"0.00000015", S("z")}, {"-0", S("w")}})}})},
        {"converted keys that meet keep the later value", "m: {1: a, '1': b}", M({{"m", M({{"1", S("b")}})}})},
        {"non-text keys in lists stay", "l: [{true: 1}]", M({{"l", L({K({{B(true), I(1)}})})}})},
        {"aliases of one map are lower-cased where a map path reaches them",
         "l: [&m {A: 1}]\nx: *m\ny: *m", M({{"l", L({M({{"A", I(1)}})})}, {"x", M({{"a", I(1)}})}, {"y", M({{"a", I(1)}})}})},
    };
    // The last case rules out lower-casing a shared map in place: the same anchored map must keep
    // "A" where the list holds it and show "a" under x and y.
    for (auto& c : cases) EXPECT_EQ(show(loaded(c.yaml)), c.want) << c.name;
}

TEST(FileTree, KeepsOnlyTheNamesItIsToldButReadsTheWholeFile) {
    BuildOptions options;
    options.lower_keys = true;
    // The predicate is given the lower-cased first segment of a top-level key, not the whole key.
    // "ConfigureOAuth.x" is therefore asked about as "configureoauth" and is kept, with its full
    // dotted key, next to "configureoauth".
    options.keep = [](std::string_view first) { return first == "configureoauth"; };
    struct {
        const char* name;
        std::string yaml;
        std::string want;  // "fail" when the file fails
    } cases[] = {
        {"other keys go", "ConfigureOAuth: true\nother: {a: [1, 2]}\nConfigureOAuth.x: 1",
         M({{"configureoauth", B(true)}, {"configureoauth.x", I(1)}})},
        {"a merge at the top brings only kept keys", "b: &b {configureoauth: 1, z: 2}\n<<: *b",
         M({{"configureoauth", I(1)}})},
        {"an alias kept shares an anchor from a part not kept", "x: &a [1, 2]\nconfigureoauth: *a",
         M({{"configureoauth", L({I(1), I(2)})}})},
        {"a failure in a part not kept fails the file", "configureoauth: true\nother: !!int x", "fail"},
        {"and so does depth",
         "configureoauth: true\nother: " + std::string(configloader::formats::kMaxDepth + 1, '[') +
             std::string(configloader::formats::kMaxDepth + 1, ']'),
         "fail"},
    };
    for (auto& c : cases) {
        auto r = configloader::formats::parse_yaml(c.yaml, options);
        // Failing cases have no tree to show, so "fail" stands for them. Those cases put the fault
        // under "other", a key that is not kept, to show that such parts are still parsed and
        // checked in full.
        EXPECT_EQ(r ? show(*r) : "fail", c.want) << c.name;
    }
    // Every reader hands the builder the same choice.
    auto json = configloader::formats::parse_json(R"({"Other": 1, "ConfigureOAuth": {"X": 2}})", options);
    ASSERT_TRUE(json.ok());
    EXPECT_EQ(show(*json), M({{"configureoauth", M({{"x", F(2)}})}}));
    // The properties reader splits dotted keys into nested maps itself and leaves values as text,
    // hence S("2"). The reference to the undefined y does not fail the file.
    auto props = configloader::formats::parse_properties("a.b = 1\nconfigureoauth.c = 2\nx = ${y}", options);
    ASSERT_TRUE(props.ok());
    EXPECT_EQ(show(*props), M({{"configureoauth", M({{"c", S("2")}})}}));
    // x refers to itself, and that fails the read although x would not be kept: references are
    // resolved before or regardless of the choice of keys.
    EXPECT_FALSE(configloader::formats::parse_properties("configureoauth = 1\nx = ${x}", options).ok());
}

// Builds a document with depth containers under v: nested(2, false) is "v: {k: {k: 1}}" and
// nested(2, true) is "v: [[1]]". With the map that holds v, the document has depth + 1 levels.
std::string nested(std::size_t depth, bool through_lists) {
    std::string s = "v: ";
    // The space after the colon is needed: in YAML "k:1" would be one plain text and not an entry.
    for (std::size_t i = 0; i < depth; ++i) s += through_lists ? "[" : "{k: ";
    s += "1";
    for (std::size_t i = 0; i < depth; ++i) s += through_lists ? "]" : "}";
    return s;
}

TEST(FileTree, BoundsDepthAndKeyVolumeWithACleanFailure) {
    using configloader::formats::parse_yaml;
    using configloader::formats::kMaxDepth;
    // The top-level map is the first level.
    EXPECT_TRUE(parse_yaml(nested(kMaxDepth - 1, false)).ok());
    // One container more than above makes kMaxDepth + 1 levels, the first count that has to fail.
    // The next two lines check the same limit for lists.
    EXPECT_FALSE(parse_yaml(nested(kMaxDepth, false)).ok());
    EXPECT_TRUE(parse_yaml(nested(kMaxDepth - 1, true)).ok());
    EXPECT_FALSE(parse_yaml(nested(kMaxDepth, true)).ok());
    // Segments of dotted keys count as levels: the settings nest by them.
    using configloader::formats::parse_json;
    std::string dotted = "a";
    // Starting at 1 gives exactly kMaxDepth segments, as the first "a" is already there. With a
    // limit of 3 this would be "a.a.a", which passes, while the "a.a.a.a" of the second check
    // fails.
    for (std::size_t i = 1; i < kMaxDepth; ++i) dotted += ".a";
    EXPECT_TRUE(parse_json("{\"" + dotted + "\": 1}").ok());
    EXPECT_FALSE(parse_json("{\"" + dotted + ".a\": 1}").ok());

    BuildOptions lower;
    lower.lower_keys = true;
    // One long key above many entries: every entry's key path repeats it.
    auto wide = [](std::size_t key_bytes) {
        // The "? " form is needed because YAML limits a key written as "key: value" to 1024
        // characters.
        std::string s = "? " + std::string(key_bytes, 'x') + "\n:\n";
        for (int i = 0; i < 100; ++i) s += "  k" + std::to_string(i) + ": 1\n";
        return s;
    };
    // Each of the 100 entries has a key path that repeats the long key: 100 times 1,048,576 bytes
    // is about 105 million and must fail, while 100 times 65,536 is about 6.6 million and must
    // pass.
    EXPECT_FALSE(parse_yaml(wide(1 << 20), lower).ok());
    EXPECT_TRUE(parse_yaml(wide(1 << 16), lower).ok());
    // Paths through a shared map count once for each way to it.
    std::string shared = "a: &a\n  ? " + std::string(1 << 16, 'y') + "\n  : 1\n";
    // Each alias opens another way to the entry with the 65,536-byte key. 2000 of them bring the
    // paths to about 131 million bytes, although the document itself stays below 100 KB, so a
    // limit on the size of the text would not catch it.
    for (int i = 0; i < 2000; ++i) shared += "k" + std::to_string(i) + ": *a\n";
    EXPECT_FALSE(parse_yaml(shared, lower).ok());
    EXPECT_TRUE(parse_yaml(shared).ok()) << "the bound is on the loader's key paths";
}

// ---- settings ----------------------------------------------------------------------

detail::Env env_of(std::map<std::string, std::string> vars) {
    // The callable owns the variables, and the views it returns point into its own map, so they
    // are valid only while it lives.
    return [vars = std::move(vars)](std::string_view name) -> std::optional<std::string_view> {
        auto it = vars.find(std::string(name));
        // An unset name gives nullopt and a name set to "" gives an empty view. The two stay
        // distinct here, so it is the settings code that has to treat them alike.
        if (it == vars.end()) return std::nullopt;
        return std::string_view(it->second);
    };
}

TEST(Settings, KeyListHasEveryPathToAValueOnce) {
    const Tree& file = loaded("a: {b: 1, c: {}, d: [{x: 1}]}\na.b: ~\ne: ~");
    // a.b occurs twice, nested and as a dotted key, but is listed once. The empty map a.c leads to
    // no value and is left out. The list a.d is a value itself and is not entered. A null still
    // counts as a key, since a variable may supply its value.
    EXPECT_EQ(detail::key_list(file), (std::vector<std::string>{"a.b", "a.d", "e"}));
    EXPECT_TRUE(detail::key_list(loaded("{}")).empty());
}

TEST(Settings, AFilterKeepsOnlyKeysUnderTheNamesItTakes) {
    const Tree& file = loaded("configureoauth: 1\nconfigureoauth.x: 2\nconfigure: {oauth: 3}\nother: {configureoauth: 4}");
    // The filter sees the first segment alone. "configure: {oauth: 3}" is asked about as
    // "configure" and the last entry as "other", so neither passes, even though one resembles the
    // name and the other contains it further down.
    detail::KeyFilter only = [](std::string_view first) { return first == "configureoauth"; };
    EXPECT_EQ(detail::key_list(file, only), (std::vector<std::string>{"configureoauth", "configureoauth.x"}));
    // Both keys pass the filter, but one place cannot hold both the value 1 and a map with x. The
    // deeper key wins and the 1 is gone.
    EXPECT_EQ(show(detail::settings_tree(file, nullptr, only)), M({{"configureoauth", M({{"x", I(2)}})}}));
}

TEST(Settings, EnvironmentOverridesTheFileKeyByKey) {
    // The key drives the lookup: each key of the file is upper-cased, dots included, and looked up
    // as a variable. So variables add no keys. For a.b the name A.B comes first; if it is absent
    // but A is set, the file's value is hidden and the key has no value. With A=x and A.B=y, a.b
    // becomes "y" and a.c disappears.
    struct {
        const char* name;
        const char* file;
        std::map<std::string, std::string> env;
        std::string want;
    } cases[] = {
        {"file alone", "configureoauth: true", {}, M({{"configureoauth", B(true)}})},
        {"variable wins", "configureoauth: true", {{"CONFIGUREOAUTH", "false"}}, M({{"configureoauth", S("false")}})},
        {"taken byte for byte", "configureoauth: true", {{"CONFIGUREOAUTH", " True "}},
         M({{"configureoauth", S(" True ")}})},
        {"empty counts as absent", "configureoauth: true", {{"CONFIGUREOAUTH", ""}}, M({{"configureoauth", B(true)}})},
        {"names keep their case", "configureoauth: true", {{"configureoauth", "false"}},
         M({{"configureoauth", B(true)}})},
        {"adds no key", "{}", {{"CONFIGUREOAUTH", "true"}}, M({})},
        {"null has no value", "configureoauth: ~", {}, M({})},
        {"null takes the variable", "configureoauth: ~", {{"CONFIGUREOAUTH", "1"}}, M({{"configureoauth", S("1")}})},
        {"dots are kept", "configureoauth: {enabled: true}", {{"CONFIGUREOAUTH.ENABLED", "x"}},
         M({{"configureoauth", M({{"enabled", S("x")}})}})},
        {"a leading part hides the keys below", "a: {b: 1, c: 2}\nd: 3", {{"A", "x"}}, M({{"d", I(3)}})},
        {"the full name still wins over a leading part", "a: {b: 1, c: 2}", {{"A", "x"}, {"A.B", "y"}},
         M({{"a", M({{"b", S("y")}})}})},
        {"upper case beyond ASCII", "\xD0\xBA\xD0\xBB\xD1\x8E\xD1\x87: file",
         {{"\xD0\x9A\xD0\x9B\xD0\xAE\xD0\xA7", "env"}}, M({{"\xD0\xBA\xD0\xBB\xD1\x8E\xD1\x87", S("env")}})},
    };
    for (auto& c : cases) EXPECT_EQ(show(detail::settings_tree(loaded(c.file), env_of(c.env))), c.want) << c.name;
    // Lookup switched off: the environment is not consulted.
    EXPECT_EQ(show(detail::settings_tree(loaded("configureoauth: true"), nullptr)), M({{"configureoauth", B(true)}}));
}

TEST(Settings, KeysNestByTheirSegments) {
    // A key is resolved by trying the longest leading part first. For a.b the entry "a.b" gives 1
    // before the b inside a is reached. For a.b.c the part "a.b" leads to 5, and a.b.d, which is
    // not there, is found through a, b and d as 6. A null does not end the search: "a.1: ~" goes
    // on to index 1 of the list and finds 20, and the deeper key then displaces the list.
    struct {
        const char* name;
        const char* file;
        std::string want;
    } cases[] = {
        {"a dotted key nests", "configureoauth.x: 1", M({{"configureoauth", M({{"x", I(1)}})}})},
        {"an empty map gives nothing", "configureoauth: {}", M({})},
        {"the whole key first", "a.b: 1\na: {b: 2}", M({{"a", M({{"b", I(1)}})}})},
        {"then shorter leading parts", "a.b: {c: 5}\na: {b: {d: 6}}", M({{"a", M({{"b", M({{"c", I(5)}, {"d", I(6)}})}})}})},
        {"a null entry falls back into a list", "a: [10, 20]\na.1: ~", M({{"a", M({{"1", I(20)}})}})},
        {"an index outside the list finds nothing", "a: [10]\na.5: ~\na.x: ~", M({{"a", L({I(10)})}})},
        {"lists are one value", "l: [{Enabled: true}, ~]", M({{"l", L({M({{"Enabled", B(true)}}), N()})}})},
    };
    for (auto& c : cases) EXPECT_EQ(show(detail::settings_tree(loaded(c.file), nullptr)), c.want) << c.name;
    auto at_key = [](const char* key, const char* file) {
        auto v = detail::value_of(key, loaded(file), nullptr);
        return v ? show(*v) : "none";
    };
    EXPECT_EQ(at_key("a.0.b", "a: [{b: 7}]"), I(7));
    // An index is read as a number, so leading zeros do not matter and "00" is the first item. The
    // next line shows that a signed index is not accepted and finds nothing.
    EXPECT_EQ(at_key("a.00.b", "a: [{b: 7}]"), I(7));
    EXPECT_EQ(at_key("a.-1", "a: [1]"), "none");
    // The map stands in a list, so its key is still the number 1.5. Its text contains a dot and
    // spans two segments of the path, which have to be joined again to match it.
    EXPECT_EQ(at_key("a.0.1.5", "a: [{1.5: x}]"), S("x")) << "a mapping in a list, by the text of its keys";
}

// ---- decoding ----------------------------------------------------------------------

TEST(Decoding, ConvertsToABooleanByTheWeakRules) {
    // Numbers are true unless equal to zero, so NaN is true and -0.0 false. Texts must be one of a
    // fixed set of spellings: "True" passes while "tRUE" and " true" do not, and the empty text
    // counts as false. Whether a text comes from the file or the environment makes no difference.
    // Lists, maps and dates fail, even an empty list.
    struct {
        detail::Setting value;
        std::optional<bool> want;  // nullopt: an error entry
    } cases[] = {
        {file_value("true"), true}, {file_value("false"), false}, {file_value("0"), false}, {file_value("-3"), true},
        {file_value("18446744073709551615"), true}, {file_value("0.0"), false}, {file_value("-0.0"), false},
        {file_value("2.5"), true}, {file_value(".nan"), true}, {file_value(".inf"), true},
        {env_value("1"), true}, {env_value("t"), true}, {env_value("T"), true}, {env_value("TRUE"), true},
        {env_value("true"), true}, {file_value("'True'"), true}, {env_value("0"), false}, {env_value("f"), false},
        {env_value("F"), false}, {env_value("FALSE"), false}, {file_value("'false'"), false}, {env_value("False"), false},
        {file_value("''"), false}, {env_value(""), false},
        {env_value("yes"), std::nullopt}, {file_value("'on'"), std::nullopt}, {env_value("tRUE"), std::nullopt},
        {env_value("1.0"), std::nullopt}, {env_value(" true"), std::nullopt}, {env_value("True "), std::nullopt},
        {file_value("[true]"), std::nullopt}, {file_value("[]"), std::nullopt},
        {file_value("{enabled: true}"), std::nullopt}, {file_value("1979-05-27", true), std::nullopt},
    };
    for (auto& c : cases) {
        auto got = detail::to_bool("ConfigureOAuth", c.value);
        EXPECT_EQ(got.value, c.want) << detail::value_form(c.value);
        // In these cases exactly one of the two results is set: a value without an error or an
        // error without a value.
        EXPECT_EQ(got.error.empty(), c.want.has_value()) << detail::value_form(c.value);
    }
    // A null is the one input with neither value nor error. It must not be reported as a failure,
    // yet there is nothing to write to the field.
    auto null = detail::to_bool("ConfigureOAuth", file_value("~"));
    EXPECT_FALSE(null.value.has_value());
    EXPECT_TRUE(null.error.empty());
}

TEST(Decoding, ErrorEntriesNameTheFieldTheReasonAndTheValue) {
    // Texts that fail are quoted with escapes: a tab becomes \t, and the bytes 01 and FF become
    // \x01 and \xff. Other kinds are printed as a whole, with list items separated by spaces and
    // map entries sorted by key, so "B" comes before "enabled" and, among mixed keys, true before
    // -1 before 2. Floats keep their exponent here, 1e+21, unlike floats that became keys of the
    // file tree.
    struct {
        detail::Setting value;
        const char* want;
    } cases[] = {
        {env_value("yes"), R"(cannot parse 'ConfigureOAuth' as bool: text::parse_bool: parsing "yes": invalid syntax)"},
        {env_value("say \"hi\"\\\t\x01\xFF"),
         R"(cannot parse 'ConfigureOAuth' as bool: text::parse_bool: parsing "say \"hi\"\\\t\x01\xff": invalid syntax)"},
        {file_value("[true]"), "'ConfigureOAuth' expected type 'bool', got unconvertible type 'list', value: '[true]'"},
        {file_value("[a, b c, ~, 1.0e+21, 0.5, -0.0, -7, []]"),
         "'ConfigureOAuth' expected type 'bool', got unconvertible type 'list', "
         "value: '[a b c <nil> 1e+21 0.5 -0 -7 []]'"},
        {file_value("[{Enabled: true}]"),
         "'ConfigureOAuth' expected type 'bool', got unconvertible type 'list', value: '[map[Enabled:true]]'"},
        {file_value("{z: 1, enabled: true, B: {x: ~}}"),
         "'ConfigureOAuth' expected type 'bool', got unconvertible type 'map', "
         "value: 'map[B:map[x:<nil>] enabled:true z:1]'"},
        {file_value("[{2: b, true: t, -1: a}]"),
         "'ConfigureOAuth' expected type 'bool', got unconvertible type 'list', value: '[map[true:t -1:a 2:b]]'"},
        {file_value("1979-05-27T07:32:00Z", true),
         "'ConfigureOAuth' expected type 'bool', got unconvertible type 'date-time', value: '1979-05-27T07:32:00Z'"},
        {file_value("1979-05-27T07:32:00", true),
         "'ConfigureOAuth' expected type 'bool', got unconvertible type 'local date-time', "
         "value: '1979-05-27T07:32:00'"},
        {file_value("1979-05-27", true),
         "'ConfigureOAuth' expected type 'bool', got unconvertible type 'local date', value: '1979-05-27'"},
        {file_value("07:32:00", true),
         "'ConfigureOAuth' expected type 'bool', got unconvertible type 'local time', value: '07:32:00'"},
    };
    for (auto& c : cases) EXPECT_EQ(detail::to_bool("ConfigureOAuth", c.value).error, c.want);
}

// A map shared by many aliases prints in full wherever it stands.
TEST(Decoding, SharedNodesPrintWhereTheyStand) {
    // The list refers to the same map twice, and that map contains another alias. The expected
    // message has "map[k:[1 x]]" in full both times, so the printer must not skip a node it has
    // already visited.
    const Tree& ok = loaded("b: &b x\na: &a {k: [1, *b]}\nconfigureoauth: [*a, *a]");
    bool field = false;
    configloader::BoolField fields[] = {{"ConfigureOAuth", &field}};
    auto st = detail::decode(detail::settings_tree(ok, nullptr), fields);
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.error().message, "1 error(s) decoding:\n\n* 'ConfigureOAuth' expected type 'bool', got unconvertible "
                                  "type 'list', value: '[map[k:[1 x]] map[k:[1 x]]]'");
}

TEST(Decoding, FillsFieldsInPlaceAndReportsEveryFailure) {
    // Builds the settings by hand instead of through settings_tree, so that a key in a case the
    // loader would not produce, CONFIGUREOAUTH, can be tested as well.
    auto one = [](std::string key, detail::Setting v) {
        detail::Settings s;
        s.emplace(std::move(key), std::move(v));
        return s;
    };
    struct {
        const char* name;
        detail::Settings settings;
        // The start value is chosen to expose a wrong write: where the field must be left alone it
        // starts as true, so that a stray false would be noticed, and the empty text starts from
        // true because it has to write false.
        bool start;
        bool want;
        const char* message;  // nullptr: success
    } cases[] = {
        {"matched without regard to case", one("configureoauth", file_value("true")), false, true, nullptr},
        {"a key in other case", one("CONFIGUREOAUTH", env_value("t")), false, true, nullptr},
        {"no key leaves the field", one("other", file_value("true")), true, true, nullptr},
        {"a key differing in more than case", one("configure_oauth", file_value("true")), false, false, nullptr},
        {"an empty text writes false", one("configureoauth", env_value("")), true, false, nullptr},
        {"a failure leaves the field", one("configureoauth", env_value("yes")), true, true,
         "1 error(s) decoding:\n\n"
         "* cannot parse 'ConfigureOAuth' as bool: text::parse_bool: parsing \"yes\": invalid syntax"},
        {"a map", detail::settings_tree(loaded("configureoauth.enabled: true"), nullptr), false, false,
         "1 error(s) decoding:\n\n"
         "* 'ConfigureOAuth' expected type 'bool', got unconvertible type 'map', value: 'map[enabled:true]'"},
    };
    for (auto& c : cases) {
        bool field = c.start;
        BoolField fields[] = {{"ConfigureOAuth", &field}};
        auto st = detail::decode(c.settings, fields);
        EXPECT_EQ(field, c.want) << c.name;
        if (c.message) {
            ASSERT_FALSE(st.ok()) << c.name;
            EXPECT_EQ(st.error().message, c.message) << c.name;
        } else {
            EXPECT_TRUE(st.ok()) << c.name;
        }
    }
    // Several failing fields: counted, entries sorted, one a line.
    bool a = false, b = false;
    // Zed is passed first, so the expected order cannot come from the order of the fields. Alpha's
    // entry begins with a quote character, which sorts before the "c" of "cannot".
    BoolField two[] = {{"Zed", &a}, {"Alpha", &b}};
    detail::Settings settings;
    settings.emplace("zed", env_value("no"));
    settings.emplace("alpha", file_value("[]"));
    auto st = detail::decode(settings, two);
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.error().message,
              "2 error(s) decoding:\n\n"
              "* 'Alpha' expected type 'bool', got unconvertible type 'list', value: '[]'\n"
              "* cannot parse 'Zed' as bool: text::parse_bool: parsing \"no\": invalid syntax");
}

TEST(Loader, ReadsResolvesAndDecodes) {
    TempDir dir;
    dir.write("config.toml", "ConfigureOAuth = true\n[Section]\nName = 'x'\n");
    Loader loader;
    loader.add_config_path(dir.path());
    loader.add_config_path(dir.path() + "/.");  // the same directory is not listed twice
    loader.set_config_name("config");
    loader.automatic_env();
    ASSERT_TRUE(loader.read_in_config().ok());
    // The tree holds what the file says. Variables are not mixed into it, even with automatic_env
    // switched on; they come in when unmarshal builds the settings.
    EXPECT_EQ(show(loader.file_tree()), M({{"configureoauth", B(true)}, {"section", M({{"name", S("x")}})}}));
    bool field = false;
    BoolField fields[] = {{"ConfigureOAuth", &field}};
    // Set after the file was read, so the error below shows that unmarshal looks at the
    // environment at the time of its call.
    setenv("CONFIGUREOAUTH", "yes", 1);
    auto st = loader.unmarshal(fields);
    // Removed before the assertions, since a failing ASSERT leaves the test at once and the
    // variable would still be set for later tests.
    unsetenv("CONFIGUREOAUTH");
    ASSERT_FALSE(st.ok());
    EXPECT_FALSE(field);
    EXPECT_EQ(st.error().message, "1 error(s) decoding:\n\n* cannot parse 'ConfigureOAuth' as bool: "
                                  "text::parse_bool: parsing \"yes\": invalid syntax");
    // The same loader without a new read: with the variable gone the file's true applies, so
    // nothing of the failed call was kept.
    EXPECT_TRUE(loader.unmarshal(fields).ok());
    EXPECT_TRUE(field);
    // Told what it decodes, it keeps no more.
    Loader only;
    only.set_config_file(dir.at("config.toml"));
    // Has to come before read_in_config, because the choice of keys takes effect while the tree is
    // built. The Section table of the same file is then missing from the result.
    only.decode_only(fields);
    ASSERT_TRUE(only.read_in_config().ok());
    EXPECT_EQ(show(only.file_tree()), M({{"configureoauth", B(true)}}));
}

// Names are compared exactly, split at the first "=", and a name given twice
// counts by its first entry, even when that one is empty.
TEST(Loader, TheFirstEntryOfANameInTheEnvironmentCounts) {
    TempDir dir;
    dir.write("config.json", "{\"configureoauth\": true}");
    // An entry without "=" is passed over, so in the third case the second entry counts. In the
    // second case the empty first entry settles the matter: empty means no override, the file's
    // true stays, and the "false" after it is not used. The value is all that follows the first
    // "=", which makes the last one "0=1", a text that does not convert.
    struct {
        std::vector<std::string> entries;
        const char* want;  // the field, or the text that fails to convert
    } cases[] = {
        {{"CONFIGUREOAUTH=false", "CONFIGUREOAUTH=true"}, "false"},
        {{"CONFIGUREOAUTH=", "CONFIGUREOAUTH=false"}, "true"},
        {{"CONFIGUREOAUTH", "CONFIGUREOAUTH=false"}, "false"},
        {{"CONFIGUREOAUTHX=false", "configureoauth=false", "CONFIGUREOAUT=false"}, "true"},
        {{"CONFIGUREOAUTH=0=1"}, "0=1"},
    };
    for (auto& c : cases) {
        Loader loader;
        loader.set_config_file(dir.at("config.json"));
        loader.automatic_env();
        ASSERT_TRUE(loader.read_in_config().ok());
        // setenv cannot produce duplicate names or entries without "=", so the test builds the
        // array itself. It must end with a null pointer, and its pointers lead into the strings of
        // c.entries, which have to outlive the call to unmarshal.
        std::vector<char*> env;
        for (std::string& e : c.entries) env.push_back(e.data());
        env.push_back(nullptr);
        char** saved = environ;
        environ = env.data();
        bool field = false;
        BoolField fields[] = {{"ConfigureOAuth", &field}};
        auto st = loader.unmarshal(fields);
        // Restored directly after the call and before the checks: env is destroyed at the end of
        // this round, and environ must not point into it by then.
        environ = saved;
        std::string got = st.ok() ? (field ? "true" : "false") : st.error().message;
        // On failure the wanted text is looked for in quotes, as in parsing "0=1". A case that
        // expects "true" or "false" but fails to decode is caught here too, because its message
        // quotes some other text.
        if (!st.ok()) EXPECT_NE(got.find("parsing \"" + std::string(c.want) + "\""), std::string::npos) << got;
        else EXPECT_EQ(got, c.want) << testing::PrintToString(c.entries);
    }
}

}  // namespace
