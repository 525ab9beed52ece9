// Public parsing corpora for the JSON and TOML readers, read from the folder
// that DIVOVO_CONFORMANCE_DIR names (tests/CMakeLists.txt).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "configloader/formats/formats.hpp"
#include "configloader/formats/json.hpp"

namespace fs = std::filesystem;
using configloader::DateTimeKind;
using configloader::Tree;

namespace {

// Root under which the tests look for "json/test_parsing" and "toml". The macro is expanded at
// compile time, so pointing the tests at another folder takes a rebuild.
const fs::path kCorpus = DIVOVO_CONFORMANCE_DIR;

// Binary mode hands the parser the bytes as stored, including CR LF pairs and malformed sequences
// that the corpora test on purpose. A file that cannot be opened yields an empty string, not an
// error.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The first letter of a file name carries the expected outcome: 'y' must parse, 'n' must fail, 'i'
// is left to the implementation. The iterator throws when the folder is missing, so callers run
// SKIP_WITHOUT first.
std::vector<fs::path> json_files(char prefix) {
    std::vector<fs::path> out;
    for (auto& e : fs::directory_iterator(kCorpus / "json" / "test_parsing"))
        if (e.path().filename().string()[0] == prefix) out.push_back(e.path());
    // Directory order is unspecified; sorting makes failures appear in the same order on each run.
    std::sort(out.begin(), out.end());
    return out;
}

// A macro because GTEST_SKIP returns from the function it stands in; inside a helper it would
// leave only the helper and the test would go on.
#define SKIP_WITHOUT(dir)                                                                  \
    if (!fs::is_directory(kCorpus / dir)) GTEST_SKIP() << "no corpus at " << (kCorpus / dir)

TEST(JsonCorpus, AcceptsEveryValidDocument) {
    SKIP_WITHOUT("json/test_parsing");
    int passed = 0;
    auto files = json_files('y');
    for (auto& f : files) {
        auto r = configloader::formats::parse_json_value(slurp(f));
        EXPECT_TRUE(r.ok()) << f.filename() << ": " << (r.ok() ? "" : r.error().message);
        passed += r.ok();
    }
    std::cout << "[ corpus   ] json y_: " << passed << "/" << files.size() << " accepted\n";
}

TEST(JsonCorpus, RejectsEveryInvalidDocument) {
    SKIP_WITHOUT("json/test_parsing");
    int passed = 0;
    auto files = json_files('n');
    for (auto& f : files) {
        // Kept in a variable because two readers get the same bytes.
        std::string bytes = slurp(f);
        bool rejected = !configloader::formats::parse_json_value(bytes).ok();
        EXPECT_TRUE(rejected) << f.filename();
        // The file reader must never deliver keys from such a file either.
        EXPECT_FALSE(configloader::formats::parse_json(bytes).ok()) << f.filename();
        // Counts the value parser's verdict alone; a wrong result from parse_json fails the test
        // but does not lower this number.
        passed += rejected;
    }
    std::cout << "[ corpus   ] json n_: " << passed << "/" << files.size() << " rejected\n";
}

// Either verdict is fine here, so nothing is expected of it. A crash would end the process before
// the summary line is printed.
TEST(JsonCorpus, SurvivesImplementationDefinedDocuments) {
    SKIP_WITHOUT("json/test_parsing");
    int accepted = 0;
    auto files = json_files('i');
    for (auto& f : files) accepted += configloader::formats::parse_json_value(slurp(f)).ok();
    std::cout << "[ corpus   ] json i_: " << accepted << "/" << files.size()
              << " accepted, none crashed\n";
}

// ---- TOML -------------------------------------------------------------------

// Date-times compare by their meaning: "T", "t" or a blank between date and
// time, "z" or a zero offset for UTC, trailing zeros of the fraction.
std::string normal_datetime(std::string s) {
    // Index 10 follows the ten characters of YYYY-MM-DD. A bare time such as 07:32:00 is too
    // short, and in a longer one with a fraction that position holds a digit, so times pass
    // unchanged.
    if (s.size() > 10 && (s[10] == ' ' || s[10] == 't')) s[10] = 'T';
    if (!s.empty() && (s.back() == 'z' || s.back() == 'Z')) s.back() = 'Z';
    // Only a zero offset becomes Z. Other offsets stay as written, so the same instant under two
    // different offsets counts as a difference.
    for (std::string_view zero : {"+00:00", "-00:00"})
        if (s.size() > 6 && s.ends_with(zero)) s.replace(s.size() - 6, 6, "Z");
    auto dot = s.find('.');
    if (dot != std::string::npos) {
        // The fraction ends at the first non-digit, the Z or the sign of an offset, or at the end
        // of the text for local times.
        auto end = s.find_first_not_of("0123456789", dot + 1);
        if (end == std::string::npos) end = s.size();
        auto last = end;
        while (last > dot + 1 && s[last - 1] == '0') --last;
        // With only zeros after the dot, the dot goes too: 07:32:00.000Z becomes 07:32:00Z, while
        // 07:32:00.600Z becomes 07:32:00.6Z.
        if (last == dot + 1) last = dot;
        s.erase(last, end - last);
    }
    return s;
}

bool same_float(double got, const std::string& want) {
    std::string w = want;
    // NaN is unequal to itself, so it needs its own test; its sign is ignored.
    if (w == "nan" || w == "+nan" || w == "-nan") return std::isnan(got);
    if (w == "inf" || w == "+inf") return got == INFINITY;
    if (w == "-inf") return got == -INFINITY;
    double d = std::strtod(w.c_str(), nullptr);
    // No tolerance: the reader must give the very double strtod gives. Since 0.0 == -0.0 holds,
    // the sign bits are compared as well.
    return got == d && std::signbit(got) == std::signbit(d);
}

// Compares a tree with the corpus' tagged form; on a difference, says where.
bool matches(const Tree::Value& got, const nlohmann::json& want, std::string& where) {
    using K = Tree::Kind;
    // A leaf is an object with exactly "type" and "value", both strings. A real table with those
    // two keys is not mistaken for one, because its members are tagged objects themselves.
    if (want.is_object() && want.size() == 2 && want.contains("type") && want.contains("value") &&
        want["type"].is_string() && want["value"].is_string()) {
        std::string type = want["type"], value = want["value"];
        bool ok = false;
        // In this chain the kind is tested before the value, so an accessor is called only on a
        // node of its own kind.
        if (type == "string") ok = got.kind() == K::String && got.text() == value;
        else if (type == "integer") ok = got.kind() == K::Int && got.integer() == std::stoll(value);
        else if (type == "float") ok = got.kind() == K::Float && same_float(got.floating(), value);
        else if (type == "bool") ok = got.kind() == K::Bool && got.boolean() == (value == "true");
        else {
            DateTimeKind k = type == "datetime"         ? DateTimeKind::OffsetDateTime
                             : type == "datetime-local" ? DateTimeKind::LocalDateTime
                             : type == "date-local"     ? DateTimeKind::LocalDate
                                                        : DateTimeKind::LocalTime;
            ok = got.kind() == K::DateTime && got.date_kind() == k &&
                 normal_datetime(std::string(got.text())) == normal_datetime(value);
        }
        if (!ok) where = type + " " + value + " vs " + std::string(got.text());
        return ok;
    }
    if (want.is_object()) {
        // Equal sizes plus every wanted key being found rule out extra keys, so one pass over the
        // wanted side is enough.
        if (got.kind() != K::Map || got.size() != want.size()) {
            where = "table of " + std::to_string(want.size()) + " keys";
            return false;
        }
        for (auto& [k, v] : want.items()) {
            auto found = got.find(k);
            if (!found) {
                where = "missing key " + k;
                return false;
            }
            // The path grows from the inside out as the recursion returns: a wrong leaf in a = [2]
            // gets "[0]" from the array, then "a." from the table.
            if (!matches(*found, v, where)) {
                where = k + "." + where;
                return false;
            }
        }
        return true;
    }
    if (want.is_array()) {
        if (got.kind() != K::List || got.size() != want.size()) {
            where = "array of " + std::to_string(want.size());
            return false;
        }
        for (std::size_t i = 0; i < want.size(); ++i)
            if (!matches(got.item(i), want[i], where)) {
                where = "[" + std::to_string(i) + "]" + where;
                return false;
            }
        return true;
    }
    where = "unexpected expected-value shape";
    // Reached by a bare string, number or null, since the tagged form wraps each scalar in an
    // object.
    return false;
}

// Cases come from the list for TOML 1.0.0, not from a directory scan, so a file that is not listed
// is not run. The suffix test drops the .json companions.
std::vector<std::string> toml_list(std::string_view prefix) {
    std::vector<std::string> out;
    std::istringstream in(slurp(kCorpus / "toml" / "files-toml-1.0.0"));
    for (std::string line; std::getline(in, line);)
        if (line.starts_with(prefix) && line.ends_with(".toml")) out.push_back(line);
    return out;
}

TEST(TomlCorpus, ParsesEveryValidDocumentToItsExpectedValues) {
    SKIP_WITHOUT("toml/valid");
    int passed = 0;
    auto files = toml_list("valid/");
    for (auto& name : files) {
        fs::path toml = kCorpus / "toml" / name;
        auto r = configloader::formats::parse_toml(slurp(toml));
        if (!r.ok()) {
            ADD_FAILURE() << name << ": " << r.error().message;
            // There is no root to compare after a failure; the remaining documents still run.
            continue;
        }
        // The expected values lie beside the document under the same name with .json.
        auto want = nlohmann::json::parse(slurp(fs::path(toml).replace_extension(".json")));
        std::string where;
        bool ok = matches(r->root(), want, where);
        EXPECT_TRUE(ok) << name << ": " << where;
        passed += ok;
    }
    std::cout << "[ corpus   ] toml valid: " << passed << "/" << files.size() << " as expected\n";
}

TEST(TomlCorpus, RejectsEveryInvalidDocument) {
    SKIP_WITHOUT("toml/invalid");
    int passed = 0;
    auto files = toml_list("invalid/");
    for (auto& name : files) {
        // Any failure counts as a rejection; the message and position are not compared.
        bool rejected = !configloader::formats::parse_toml(slurp(kCorpus / "toml" / name)).ok();
        EXPECT_TRUE(rejected) << name;
        passed += rejected;
    }
    std::cout << "[ corpus   ] toml invalid: " << passed << "/" << files.size() << " rejected\n";
}

}  // namespace
