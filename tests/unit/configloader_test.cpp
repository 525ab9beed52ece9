/*
 * Follows a configuration from the file on disk to boolean fields, one stage at a time: finding
 * and reading the file, lower-casing its keys, merging in the environment, and decoding into the
 * caller's variables. The inner stages are called directly on trees built by the short helper
 * functions, and the Loader tests then run the whole chain on files in a temporary directory. Some
 * tests change the environment of the process, so they rely on tests running one after another.
 */
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "configloader/configloader.hpp"
#include "configloader/internal.hpp"

namespace fs = std::filesystem;
using configloader::BoolField;
using configloader::DateTimeKind;
using configloader::Loader;
using configloader::Tree;
namespace detail = configloader::detail;

namespace {

Tree M(std::initializer_list<std::pair<const std::string, Tree>> entries) {
    Tree t = Tree::make_map();
    t.map = entries;
    return t;
}
Tree L(std::initializer_list<Tree> items) {
    Tree t = Tree::make_list();
    t.list = items;
    return t;
}
// Keeps its pairs in the given order and takes keys of other kinds than text. The order counts
// when two keys turn into the same text, because the later value is kept.
Tree K(std::initializer_list<std::pair<Tree, Tree>> entries) {
    Tree t = Tree::make_keyed_map();
    for (const auto& [k, v] : entries) t.keyed.emplace_back(k, v);
    return t;
}
Tree S(std::string s) { return Tree::string(std::move(s)); }
Tree B(bool b) { return Tree::boolean(b); }
Tree I(std::int64_t i) { return Tree::integer(i); }
Tree F(double f) { return Tree::floating(f); }
const Tree N = Tree::null();

// ---- locating the file ---------------------------------------------------------

class TempDir {
public:
    TempDir() {
        char tmpl[] = "/tmp/configloader_test.XXXXXX";
        // mkdtemp() fills in the name inside the local array and returns a pointer to it, so the
        // path is copied into the member before the array goes away.
        path_ = mkdtemp(tmpl);
    }
    // Removes links themselves and not what they point to, so the linked and dangling entries of
    // the tests need no special care.
    ~TempDir() { fs::remove_all(path_); }
    const std::string& path() const { return path_; }
    std::string at(const std::string& name) const { return path_ + "/" + name; }
    void write(const std::string& name, const std::string& content) const {
        // The stream is a temporary that closes at the end of this statement, so the content is on
        // disk when write() returns. Binary mode keeps the bytes as given.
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
    // The field has a fixed size and a longer path would be cut, so this works for short paths
    // such as those under /tmp.
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
    // bind() is what creates the entry in the directory, and it stays there after the descriptor
    // is closed. A failure here leaves just this function; the calling test goes on.
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ::close(fd);
}

TEST(Discovery, TakesTheFirstCandidateThatIsNoDirectory) {
    // Socket stands for a file that exists but cannot be read. Taking away permissions would not
    // do for that, since a test run as root could still open the file.
    enum Entry { Valid, Malformed, Directory, Dangling, LinkToValid, Socket };
    // The first candidate that is not a directory settles the search, even when it turns out to be
    // malformed or unreadable; the good config.toml behind it is then not tried. Directories and
    // links to nothing are passed over. A name without an extension, or with one in capitals, is
    // no candidate at all. When nothing is read the tree is an empty map.
    struct {
        const char* name;
        std::map<std::string, Entry> files;
        bool read;
        Tree want;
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
            // The value of "from" names the format, so the resulting tree shows which of the files
            // was read.
            std::string body = type == "toml" ? "from = \"toml\"" : "{\"from\": \"json\"}";
            switch (entry) {
                case Valid: dir.write(name, body); break;
                case Malformed: dir.write(name, "{"); break;
                case Directory: fs::create_directory(dir.at(name)); break;
                case Dangling: fs::create_symlink(dir.at("nowhere"), dir.at(name)); break;
                case LinkToValid:
                    // The target's own name has no extension, so the type has to come from the
                    // name of the link.
                    dir.write("real", body);
                    fs::create_symlink(dir.at("real"), dir.at(name));
                    break;
                case Socket: make_socket(dir.at(name)); break;
            }
        }
        Loader loader;
        loader.add_config_path(dir.path());
        loader.set_config_name("config");
        EXPECT_EQ(loader.read_in_config().ok(), c.read) << c.name;
        EXPECT_EQ(loader.file_tree(), c.want) << c.name;
    }
}

TEST(Discovery, AnExplicitFileIsTheOnlyOneTried) {
    TempDir dir;
    dir.write("config.json", "{\"from\": \"search\"}");
    dir.write("settings.YAML", "from: yaml");
    // The capital in "From" shows that an explicit file has its keys lower-cased like a found one.
    dir.write("my.settings.json", "{\"From\": \"explicit\"}");
    struct {
        std::string file;
        bool read;
        Tree want;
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
        EXPECT_EQ(loader.file_tree(), c.want) << c.file;
    }
    // Naming the base again empties the explicit file and searches.
    Loader loader;
    loader.set_config_file(dir.at("settings.YAML"));
    loader.add_config_path(dir.path());
    // This call has to come after set_config_file(), because it is what drops the explicit file.
    // Were settings.YAML still set, the read would fail as it does in the table above.
    loader.set_config_name("config");
    ASSERT_TRUE(loader.read_in_config().ok());
    EXPECT_EQ(loader.file_tree(), M({{"from", S("search")}}));
}

TEST(Discovery, AFailedReadKeepsWhatWasRead) {
    TempDir dir;
    dir.write("a.json", "{\"k\": 1}");
    // Breaks off after a complete entry, so a reader that stored entries as it went would leave a
    // 2 behind.
    dir.write("b.json", "{\"k\": 2, ");
    Loader loader;
    loader.set_config_file(dir.at("a.json"));
    ASSERT_TRUE(loader.read_in_config().ok());
    loader.set_config_file(dir.at("b.json"));
    EXPECT_FALSE(loader.read_in_config().ok());
    // Numbers from JSON arrive as floating values, hence F and not I.
    EXPECT_EQ(loader.file_tree(), M({{"k", F(1)}}));
}

TEST(Discovery, FileTypeIsTheTextAfterTheLastDotOfTheName) {
    // Only the last part of the path counts, so the dot in "conf.d/config" gives no type. A name
    // ending in a dot has an empty type, and ".env" has the type "env". The type keeps its case
    // while readers are known by lower-case names, which leaves "YAML" unsupported.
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
        EXPECT_EQ(detail::reader_for(detail::file_type(c.path)) != nullptr, c.supported) << c.path;
    }
}

TEST(Discovery, SearchDirectoriesAreCleanAbsolutePaths) {
    // The path is worked out from its text alone, so the directories need not exist. ".." at the
    // root has nothing to remove and disappears, while a relative path keeps what is left over:
    // "a/../../b" becomes "../b".
    struct {
        const char* in;
        const char* want;
    } cases[] = {
        {"/a/b", "/a/b"}, {"/a/b/", "/a/b"},   {"//a//b", "/a/b"}, {"/a/./b/.", "/a/b"},
        {"/a/../b", "/b"}, {"/../a", "/a"},     {"/", "/"},         {"a/../../b", "../b"},
    };
    for (auto& c : cases) EXPECT_EQ(detail::clean_path(c.in), c.want) << c.in;
    // An empty directory must not add a slash, as that would turn a relative name into one at the
    // root. The root itself must not give two.
    EXPECT_EQ(detail::join_path("", "config.json"), "config.json");
    EXPECT_EQ(detail::join_path("/", "config.json"), "/config.json");
}

TEST(Discovery, LogLinesCarryLevelLocalDateAndTime) {
    setenv("TZ", "UTC", 1);
    // Needed after each change of TZ, since the C library may otherwise go on using the zone it
    // read before.
    tzset();
    EXPECT_EQ(detail::log_line("ERROR", "Couldn't discover absolute path", 0),
              "ERROR 1970/01/01 00:00:00 Couldn't discover absolute path\n");
    setenv("TZ", "Asia/Kolkata", 1);  // +05:30 all year
    tzset();
    // 1700000000 is 22:13:20 on 14 November 2023 in UTC. Adding 5:30 passes midnight, so the
    // expected line differs in its date as well as its time.
    EXPECT_EQ(detail::log_line("ERROR", "x", 1700000000), "ERROR 2023/11/15 03:43:20 x\n");
    unsetenv("TZ");
    tzset();
}

// ---- lower-casing ----------------------------------------------------------------

TEST(FileTree, KeysAreLowerCasedThroughMapsOnly) {
    // When two keys meet after lower-casing, the one that had to be changed wins and replaces the
    // other value whole: "A" with x and "a" with y leave just x. Lists stop the conversion, so
    // maps inside them keep their keys as written, even keys that are not text. Elsewhere such
    // keys become text, with large floating keys written out in full and null as an empty key. Of
    // the keys 1 and "1" the later entry stays.
    struct {
        const char* name;
        Tree in, want;
    } cases[] = {
        {"nested maps", M({{"ConfigureOAuth", M({{"Enabled", B(true)}})}}),
         M({{"configureoauth", M({{"enabled", B(true)}})}})},
        {"a changed key beats one already lower", M({{"ConfigureOAuth", B(true)}, {"configureoauth", B(false)}}),
         M({{"configureoauth", B(true)}})},
        {"colliding maps are not merged", M({{"A", M({{"x", I(1)}})}, {"a", M({{"y", I(2)}})}}),
         M({{"a", M({{"x", I(1)}})}})},
        {"a dot stays in its key", M({{"A.B", I(1)}}), M({{"a.b", I(1)}})},
        {"maps in lists keep their keys", M({{"L", L({M({{"Enabled", B(true)}})})}}),
         M({{"l", L({M({{"Enabled", B(true)}})})}})},
        {"characters beyond ASCII", M({{"ÄÖ\xC3\x9C", I(1)}, {"\xCE\xA3", I(2)}}),
         M({{"äö\xC3\xBC", I(1)}, {"\xCF\x83", I(2)}})},
        {"non-text keys become text",
         M({{"m", K({{B(true), I(1)}, {I(-2), I(2)}, {Tree::uinteger(18446744073709551615u), I(3)},
                     {F(1.5), I(4)}, {F(1000), I(5)}, {F(1e21), I(6)}, {N, I(7)}, {S("Yes"), I(8)}})}}),
         M({{"m", M({{"true", I(1)}, {"-2", I(2)}, {"18446744073709551615", I(3)}, {"1.5", I(4)},
                     {"1000", I(5)}, {"1000000000000000000000", I(6)}, {"", I(7)}, {"yes", I(8)}})}})},
        {"converted keys that meet keep the later value", M({{"m", K({{I(1), S("a")}, {S("1"), S("b")}})}}),
         M({{"m", M({{"1", S("b")}})}})},
        {"non-text keys in lists stay", M({{"l", L({K({{B(true), I(1)}})})}}), M({{"l", L({K({{B(true), I(1)}})})}})},
    };
    for (auto& c : cases) {
        auto got = detail::prepare_file_tree(c.in);
        ASSERT_TRUE(got.ok()) << c.name;
        EXPECT_EQ(*got, c.want) << c.name;
    }
}

TEST(FileTree, BoundsDepthAndKeyVolumeWithACleanFailure) {
    // Wraps one number in the given count of maps or lists. It builds from the inside out in a
    // loop and moves each level into the next, so even the very deep trees are made without
    // recursion or copying.
    auto chain = [](std::size_t depth, bool through_lists) {
        Tree t = I(1);
        for (std::size_t i = 0; i < depth; ++i) {
            Tree outer = through_lists ? Tree::make_list() : Tree::make_map();
            if (through_lists)
                outer.list.push_back(std::move(t));
            else
                outer.map.emplace("k", std::move(t));
            t = std::move(outer);
        }
        return t;
    };
    // The limit is 1000 levels: a chain of exactly that depth passes and one more fails. Lists
    // count too, so one map around 1000 lists is already too deep.
    EXPECT_TRUE(detail::prepare_file_tree(chain(1000, false)).ok());
    EXPECT_FALSE(detail::prepare_file_tree(chain(1001, false)).ok());
    EXPECT_FALSE(detail::prepare_file_tree(M({{"k", chain(1000, true)}})).ok());
    // Segments of dotted keys count as levels: the settings nest by them.
    std::string dotted = "a";
    // One segment plus 1000 more makes 1001, one above the limit, although the tree itself is a
    // single map with a single key.
    for (int i = 0; i < 1000; ++i) dotted += ".a";
    EXPECT_FALSE(detail::prepare_file_tree(M({{dotted, I(1)}})).ok());
    // A tree far deeper than the stack would take is dropped without recursion.
    EXPECT_FALSE(detail::prepare_file_tree(chain(500000, true)).ok());
    // One long key above many entries: every entry's key repeats it.
    Tree wide = Tree::make_map();
    for (int i = 0; i < 100; ++i) wide.map.emplace(std::to_string(i), I(i));
    // Each of the 100 entries has a full key that starts with the long one. At 2^20 bytes that
    // makes about 100 MB of keys and is refused; at 2^16 bytes it is about 6.5 MB and passes. The
    // tree is just two maps deep, so the refusal is for volume.
    EXPECT_FALSE(detail::prepare_file_tree(M({{std::string(1 << 20, 'x'), wide}})).ok());
    EXPECT_TRUE(detail::prepare_file_tree(M({{std::string(1 << 16, 'x'), wide}})).ok());
}

// ---- settings ----------------------------------------------------------------------

detail::Env env_of(std::map<std::string, std::string> vars) {
    // The function owns the variables, and the views it returns point into them, so a view is good
    // only while the function object exists. An unset name gives an empty optional and a variable
    // set to "" gives an empty view, which lets the tests tell the two apart.
    return [vars = std::move(vars)](std::string_view name) -> std::optional<std::string_view> {
        auto it = vars.find(std::string(name));
        if (it == vars.end()) return std::nullopt;
        return std::string_view(it->second);
    };
}

TEST(Settings, KeyListHasEveryPathToAValueOnce) {
    // "a.b" is reached twice, once through the nested map and once as a dotted key, and is listed
    // once. The empty map under "a.c" gives no key, the list under "a.d" is one value and is not
    // entered, and a null still has its key listed.
    Tree file = M({{"a", M({{"b", I(1)}, {"c", M({})}, {"d", L({M({{"x", I(1)}})})}})},
                   {"a.b", N},
                   {"e", N}});
    EXPECT_EQ(detail::key_list(file), (std::vector<std::string>{"a.b", "a.d", "e"}));
    EXPECT_TRUE(detail::key_list(M({})).empty());
}

TEST(Settings, AFilterKeepsOnlyKeysUnderTheNamesItTakes) {
    Tree file = M({{"configureoauth", I(1)}, {"configureoauth.x", I(2)}, {"configure", M({{"oauth", I(3)}})},
                   {"other", M({{"configureoauth", I(4)}})}});
    // The filter is asked about the first segment of a key. "configureoauth.x" passes through its
    // first part, while the same name further down, under "other", does not.
    detail::KeyFilter only = [](std::string_view first) { return first == "configureoauth"; };
    EXPECT_EQ(detail::key_list(file, only), (std::vector<std::string>{"configureoauth", "configureoauth.x"}));
    // Both keys pass, but one name cannot hold the number 1 and a map at once; the deeper key wins
    // and the 1 is gone.
    EXPECT_EQ(detail::settings_tree(file, nullptr, only), M({{"configureoauth", M({{"x", I(2)}})}}));
}

TEST(Settings, EnvironmentOverridesTheFileKeyByKey) {
    // The key in capitals is the name of the variable, with its dots kept, and the value is taken
    // as text without trimming. The environment fills in or replaces keys the file has and adds
    // none. A variable for a leading part hides what lies below: with A=x both a.b and a.c vanish,
    // and no "a" appears because the file has no value under that key. A.B set as well brings back
    // a.b alone, with its own value.
    struct {
        const char* name;
        Tree file;
        std::map<std::string, std::string> env;
        Tree want;
    } cases[] = {
        {"file alone", M({{"configureoauth", B(true)}}), {}, M({{"configureoauth", B(true)}})},
        {"variable wins", M({{"configureoauth", B(true)}}), {{"CONFIGUREOAUTH", "false"}},
         M({{"configureoauth", S("false")}})},
        {"taken byte for byte", M({{"configureoauth", B(true)}}), {{"CONFIGUREOAUTH", " True "}},
         M({{"configureoauth", S(" True ")}})},
        {"empty counts as absent", M({{"configureoauth", B(true)}}), {{"CONFIGUREOAUTH", ""}},
         M({{"configureoauth", B(true)}})},
        {"names keep their case", M({{"configureoauth", B(true)}}), {{"configureoauth", "false"}},
         M({{"configureoauth", B(true)}})},
        {"adds no key", M({}), {{"CONFIGUREOAUTH", "true"}}, M({})},
        {"null has no value", M({{"configureoauth", N}}), {}, M({})},
        {"null takes the variable", M({{"configureoauth", N}}), {{"CONFIGUREOAUTH", "1"}},
         M({{"configureoauth", S("1")}})},
        {"dots are kept", M({{"configureoauth", M({{"enabled", B(true)}})}}), {{"CONFIGUREOAUTH.ENABLED", "x"}},
         M({{"configureoauth", M({{"enabled", S("x")}})}})},
        {"a leading part hides the keys below", M({{"a", M({{"b", I(1)}, {"c", I(2)}})}, {"d", I(3)}}),
         {{"A", "x"}}, M({{"d", I(3)}})},
        {"the full name still wins over a leading part", M({{"a", M({{"b", I(1)}, {"c", I(2)}})}}),
         {{"A", "x"}, {"A.B", "y"}}, M({{"a", M({{"b", S("y")}})}})},
        {"upper case beyond ASCII", M({{"\xD0\xBA\xD0\xBB\xD1\x8E\xD1\x87", S("file")}}),
         {{"\xD0\x9A\xD0\x9B\xD0\xAE\xD0\xA7", "env"}}, M({{"\xD0\xBA\xD0\xBB\xD1\x8E\xD1\x87", S("env")}})},
    };
    for (auto& c : cases) EXPECT_EQ(detail::settings_tree(c.file, env_of(c.env)), c.want) << c.name;
    // Lookup switched off: the environment is not consulted.
    EXPECT_EQ(detail::settings_tree(M({{"configureoauth", B(true)}}), nullptr), M({{"configureoauth", B(true)}}));
}

TEST(Settings, KeysNestByTheirSegments) {
    // A key is looked up whole first and then by ever shorter leading parts. For "a.b.d" the entry
    // "a.b" has no d, so the search goes on through "a", then b, and finds 6. A null under "a.1"
    // counts as no value, so the lookup falls back to the list under "a" and takes item 1, which
    // is 20; the result then holds a map in place of the list. With "a.5" nothing is found and the
    // list stays.
    struct {
        const char* name;
        Tree file, want;
    } cases[] = {
        {"a dotted key nests", M({{"configureoauth.x", I(1)}}), M({{"configureoauth", M({{"x", I(1)}})}})},
        {"an empty map gives nothing", M({{"configureoauth", M({})}}), M({})},
        {"the whole key first", M({{"a.b", I(1)}, {"a", M({{"b", I(2)}})}}), M({{"a", M({{"b", I(1)}})}})},
        {"then shorter leading parts",
         M({{"a.b", M({{"c", I(5)}})}, {"a", M({{"b", M({{"d", I(6)}})}})}}),
         M({{"a", M({{"b", M({{"c", I(5)}, {"d", I(6)}})}})}})},
        {"a null entry falls back into a list", M({{"a", L({I(10), I(20)})}, {"a.1", N}}),
         M({{"a", M({{"1", I(20)}})}})},
        {"an index outside the list finds nothing", M({{"a", L({I(10)})}, {"a.5", N}, {"a.x", N}}),
         M({{"a", L({I(10)})}})},
        {"lists are one value", M({{"l", L({M({{"Enabled", B(true)}}), N})}}),
         M({{"l", L({M({{"Enabled", B(true)}}), N})}})},
    };
    for (auto& c : cases) EXPECT_EQ(detail::settings_tree(c.file, nullptr), c.want) << c.name;
    EXPECT_EQ(detail::value_of("a.0.b", M({{"a", L({M({{"b", I(7)}})})}}), nullptr), I(7));
    // An index is read as a number, so leading zeros do no harm. A negative one finds nothing.
    EXPECT_EQ(detail::value_of("a.00.b", M({{"a", L({M({{"b", I(7)}})})}}), nullptr), I(7));
    EXPECT_EQ(detail::value_of("a.-1", M({{"a", L({I(1)})}}), nullptr), std::nullopt);
}

// ---- decoding ----------------------------------------------------------------------

TEST(Decoding, ConvertsToABooleanByTheWeakRules) {
    // Numbers are true unless they equal zero, so -0.0 is false and NaN is true. Text has to match
    // one of the fixed spellings without trimming, and empty text counts as false. Lists, maps and
    // dates are refused, even a list that holds a single boolean.
    struct {
        Tree value;
        std::optional<bool> want;  // nullopt: an error entry
    } cases[] = {
        {B(true), true}, {B(false), false}, {I(0), false}, {I(-3), true}, {Tree::uinteger(0), false},
        {Tree::uinteger(1), true}, {F(0), false}, {F(-0.0), false}, {F(2.5), true}, {F(NAN), true},
        {F(INFINITY), true}, {S("1"), true}, {S("t"), true}, {S("T"), true}, {S("TRUE"), true},
        {S("true"), true}, {S("True"), true}, {S("0"), false}, {S("f"), false}, {S("F"), false},
        {S("FALSE"), false}, {S("false"), false}, {S("False"), false}, {S(""), false},
        {S("yes"), std::nullopt}, {S("on"), std::nullopt}, {S("tRUE"), std::nullopt}, {S("1.0"), std::nullopt},
        {S(" true"), std::nullopt}, {S("True "), std::nullopt}, {L({B(true)}), std::nullopt}, {L({}), std::nullopt},
        {M({{"enabled", B(true)}}), std::nullopt},
        {Tree::datetime(DateTimeKind::LocalDate, "1979-05-27"), std::nullopt},
    };
    for (auto& c : cases) {
        auto got = detail::to_bool("ConfigureOAuth", c.value);
        EXPECT_EQ(got.value, c.want) << detail::value_form(c.value);
        // For these values exactly one of the two is filled: a result, or an entry for the error
        // list.
        EXPECT_EQ(got.error.empty(), c.want.has_value()) << detail::value_form(c.value);
    }
    // Null is the exception with neither a value nor an error, so a caller must not take a missing
    // value for a failure.
    auto null = detail::to_bool("ConfigureOAuth", N);
    EXPECT_FALSE(null.value.has_value());
    EXPECT_TRUE(null.error.empty());
}

TEST(Decoding, ErrorEntriesNameTheFieldTheReasonAndTheValue) {
    // A text that fails to parse is quoted with escapes, so control bytes and bytes that are not
    // UTF-8 show as \x01 and \xff. Lists join their items with one blank and no quotes, which
    // makes "b c" look like two items. Maps are printed in key order, with capitals before small
    // letters, and in the mixed map true comes before the numbers. Dates name their type by kind:
    // time.Time with an offset, toml.LocalTime for a bare time.
    struct {
        Tree value;
        const char* want;
    } cases[] = {
        {S("yes"), R"(cannot parse 'ConfigureOAuth' as bool: strconv.ParseBool: parsing "yes": invalid syntax)"},
        {S("say \"hi\"\\\t\x01\xFF"),
         R"(cannot parse 'ConfigureOAuth' as bool: strconv.ParseBool: parsing "say \"hi\"\\\t\x01\xff": invalid syntax)"},
        {L({B(true)}),
         "'ConfigureOAuth' expected type 'bool', got unconvertible type '[]interface {}', value: '[true]'"},
        {L({S("a"), S("b c"), N, F(1e21), F(0.5), F(-0.0), I(-7), L({})}),
         "'ConfigureOAuth' expected type 'bool', got unconvertible type '[]interface {}', "
         "value: '[a b c <nil> 1e+21 0.5 -0 -7 []]'"},
        {L({M({{"Enabled", B(true)}})}),
         "'ConfigureOAuth' expected type 'bool', got unconvertible type '[]interface {}', "
         "value: '[map[Enabled:true]]'"},
        {M({{"z", I(1)}, {"enabled", B(true)}, {"B", M({{"x", N}})}}),
         "'ConfigureOAuth' expected type 'bool', got unconvertible type 'map[string]interface {}', "
         "value: 'map[B:map[x:<nil>] enabled:true z:1]'"},
        {L({K({{I(2), S("b")}, {B(true), S("t")}, {I(-1), S("a")}})}),
         "'ConfigureOAuth' expected type 'bool', got unconvertible type '[]interface {}', "
         "value: '[map[true:t -1:a 2:b]]'"},
        {Tree::datetime(DateTimeKind::OffsetDateTime, "1979-05-27T07:32:00Z"),
         "'ConfigureOAuth' expected type 'bool', got unconvertible type 'time.Time', "
         "value: '1979-05-27T07:32:00Z'"},
        {Tree::datetime(DateTimeKind::LocalTime, "07:32:00"),
         "'ConfigureOAuth' expected type 'bool', got unconvertible type 'toml.LocalTime', value: '07:32:00'"},
    };
    for (auto& c : cases) EXPECT_EQ(detail::to_bool("ConfigureOAuth", c.value).error, c.want);
}

TEST(Decoding, FillsFieldsInPlaceAndReportsEveryFailure) {
    // The start value is set against the outcome where that matters: a field that must be left
    // alone, or be overwritten with false by an empty text, starts as true. Keys match field names
    // in whatever case, but "configure_oauth" has a character more and is no match.
    struct {
        const char* name;
        Tree settings;
        bool start;
        bool want;
        const char* message;  // nullptr: success
    } cases[] = {
        {"matched without regard to case", M({{"configureoauth", B(true)}}), false, true, nullptr},
        {"a key in other case", M({{"CONFIGUREOAUTH", S("t")}}), false, true, nullptr},
        {"no key leaves the field", M({{"other", B(true)}}), true, true, nullptr},
        {"a key differing in more than case", M({{"configure_oauth", B(true)}}), false, false, nullptr},
        {"an empty text writes false", M({{"configureoauth", S("")}}), true, false, nullptr},
        {"a failure leaves the field", M({{"configureoauth", S("yes")}}), true, true,
         "1 error(s) decoding:\n\n"
         "* cannot parse 'ConfigureOAuth' as bool: strconv.ParseBool: parsing \"yes\": invalid syntax"},
        {"a map", M({{"configureoauth", M({{"enabled", B(true)}})}}), false, false,
         "1 error(s) decoding:\n\n"
         "* 'ConfigureOAuth' expected type 'bool', got unconvertible type 'map[string]interface {}', "
         "value: 'map[enabled:true]'"},
    };
    for (auto& c : cases) {
        bool field = c.start;
        // Ties a name to the address of a variable. decode() writes there directly, so the
        // variable has to outlive the call.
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
    // Listed with Zed first to show that the message does not follow the order of the fields. The
    // empty list given to Alpha is an error too; unlike empty text, it does not count as false.
    BoolField two[] = {{"Zed", &a}, {"Alpha", &b}};
    auto st = detail::decode(M({{"zed", S("no")}, {"alpha", L({})}}), two);
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.error().message,
              "2 error(s) decoding:\n\n"
              "* 'Alpha' expected type 'bool', got unconvertible type '[]interface {}', value: '[]'\n"
              "* cannot parse 'Zed' as bool: strconv.ParseBool: parsing \"no\": invalid syntax");
}

TEST(Loader, ReadsResolvesAndDecodes) {
    TempDir dir;
    // Capitals in both the section and its key, to show the lower-casing at each level after a
    // real read.
    dir.write("config.toml", "ConfigureOAuth = true\n[Section]\nName = 'x'\n");
    Loader loader;
    loader.add_config_path(dir.path());
    loader.add_config_path(dir.path() + "/.");  // the same directory is not listed twice
    loader.set_config_name("config");
    loader.automatic_env();
    ASSERT_TRUE(loader.read_in_config().ok());
    EXPECT_EQ(loader.file_tree(), M({{"configureoauth", B(true)}, {"section", M({{"name", S("x")}})}}));
    bool field = false;
    BoolField fields[] = {{"ConfigureOAuth", &field}};
    // Set after the file was read and still effective, so the environment is consulted when
    // unmarshal() runs.
    setenv("CONFIGUREOAUTH", "yes", 1);
    auto st = loader.unmarshal(fields);
    // Cleared ahead of the checks, because a failing ASSERT leaves the test at once and would
    // otherwise hand the variable on to later tests.
    unsetenv("CONFIGUREOAUTH");
    ASSERT_FALSE(st.ok());
    EXPECT_FALSE(field);
    EXPECT_EQ(st.error().message, "1 error(s) decoding:\n\n* cannot parse 'ConfigureOAuth' as bool: "
                                  "strconv.ParseBool: parsing \"yes\": invalid syntax");
    // The same loader and file without the variable. The field was still false, so the true seen
    // next can only come from this second call.
    EXPECT_TRUE(loader.unmarshal(fields).ok());
    EXPECT_TRUE(field);
}

// Names are compared exactly, split at the first "=", and a name given twice
// counts by its first entry, even when that one is empty.
TEST(Loader, TheFirstEntryOfANameInTheEnvironmentCounts) {
    TempDir dir;
    dir.write("config.json", "{\"configureoauth\": true}");
    // An entry without "=" is no variable at all, so the one after it counts. "CONFIGUREOAUTH=" is
    // a variable, but an empty one: it is treated as absent, the file's true stands, and the
    // second entry is not looked at. In the last row the value is "0=1", which fails to convert.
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
        std::vector<char*> env;
        // These pointers lead into the strings of the row, which must stay unchanged while the
        // array is in use.
        for (std::string& e : c.entries) env.push_back(e.data());
        // The environment is an array that ends with a null pointer, and readers look for it to
        // stop.
        env.push_back(nullptr);
        char** saved = environ;
        // The array is swapped directly because setenv() keeps one entry per name and cannot make
        // the duplicates needed here. The old pointer goes back before the checks, as this vector
        // ends with the loop pass.
        environ = env.data();
        bool field = false;
        BoolField fields[] = {{"ConfigureOAuth", &field}};
        auto st = loader.unmarshal(fields);
        environ = saved;
        std::string got = st.ok() ? (field ? "true" : "false") : st.error().message;
        // A failed conversion shows the text it was given, which proves which entry was used and
        // where it was split.
        if (!st.ok()) EXPECT_NE(got.find("parsing \"" + std::string(c.want) + "\""), std::string::npos) << got;
        else EXPECT_EQ(got, c.want) << testing::PrintToString(c.entries);
    }
}

}  // namespace
