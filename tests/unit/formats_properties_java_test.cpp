// The .properties line format against the Java runtime's own loader, over
// generated files. Keys and raw values must agree; expansion is not compared.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "configloader/formats/properties_lines.hpp"

namespace {

using configloader::formats::properties::read_lines;

constexpr int kFiles = 400;

// Where this reader's rules and Java's loader differ on purpose, the
// generator makes no such input:
// - a backslash before "\r\n" in a value: Java continues the line, this
//   reader ends the value at the line feed;
// - a backslash as the file's last byte: Java drops it, this reader fails;
// - an empty key (a line beginning with "=" or ":"): Java reads the key "",
//   this reader fails;
// - a backslash before a line end inside a key, or at the start of a value
//   that has no "=" or ":": Java joins the lines before it looks for the
//   key's end and the separator, this reader has already passed them;
// - \u escapes of surrogate halves: Java pairs them, this reader's UTF-8
//   text has no form for a half and gives U+FFFD;
// - bytes that are not UTF-8: the two decoders replace them differently;
// - a \u escape cut by a line continuation: Java joins the lines first.
// "$" is left out of values so that nothing looks like a reference. A
// byte-order mark is generated: read through a UTF-8 reader, Java keeps it as
// the first key's first character, as this reader does.
class Generator {
public:
    explicit Generator(unsigned seed) : rng_(seed) {}

    std::string file() {
        std::string out = pick(0, 15) == 0 ? "\xEF\xBB\xBF" : "";
        int lines = pick(0, 12);
        for (int i = 0; i < lines; ++i) {
            int kind = pick(0, 9);
            if (kind == 0) out += blanks();
            else if (kind == 1) out += blanks() + (coin() ? "#" : "!") + comment_text();
            else out += entry();
            out += line_end();
        }
        if (pick(0, 3) == 0) out += entry();  // an unterminated last line
        if (pick(0, 30) == 0) out += "k = \\u12G4\n";
        if (!out.empty() && out.back() == '\\') out += 'x';
        return out;
    }

private:
    int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
    bool coin() { return pick(0, 1) == 1; }
    template <std::size_t N>
    std::string one_of(const char* const (&items)[N]) { return items[pick(0, static_cast<int>(N) - 1)]; }

    std::string blanks() {
        static const char* const b[] = {"", "", " ", "\t", "\f", "  ", " \t\f "};
        return one_of(b);
    }

    std::string line_end() {
        static const char* const e[] = {"\n", "\n", "\r\n", "\r"};
        return one_of(e);
    }

    std::string plain_char(bool in_key) {
        static const char* const key_chars[] = {
            "a", "b", "K", "z", "0", "9", ".", "_", "-", "/", "\"", "'", "{", "}", "\xC3\xA9",
            "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\x01", "\x7f", "\v", "%"};
        static const char* const value_only[] = {" ", "\t", "\f", "=", ":", "#", "!", " = "};
        if (!in_key && pick(0, 3) == 0) return one_of(value_only);
        return one_of(key_chars);
    }

    std::string escape() {
        static const char* const e[] = {
            "\\ ", "\\:", "\\=", "\\#", "\\!", "\\t", "\\n", "\\r", "\\f", "\\\\", "\\q", "\\b",
            "\\\"", "\\u0041", "\\u00e9", "\\u20AC", "\\u0000", "\\uffff", "\\u00A0", "\\uFEFF"};
        return one_of(e);
    }

    std::string token(bool in_key) { return pick(0, 3) == 0 ? escape() : plain_char(in_key); }

    std::string comment_text() {
        std::string s;
        for (int i = pick(0, 8); i > 0; --i) s += pick(0, 4) == 0 ? escape() : plain_char(false);
        return s;
    }

    std::string key() {
        // A few keys recur, so that later values replace earlier ones.
        if (pick(0, 4) == 0) return pick(0, 1) ? "dup" : "dup\\ key";
        std::string k;
        do k = token(true);
        while (k == "#" || k == "!");
        for (int i = pick(0, 5); i > 0; --i) k += token(true);
        return k;
    }

    std::string continuation() {
        static const char* const e[] = {"\\\n", "\\\r"};
        // Always followed by a character, so that "\\\r" never meets a "\n".
        return one_of(e) + blanks() + plain_char(true);
    }

    std::string entry() {
        std::string line = blanks() + key();
        int form = pick(0, 9);
        if (form == 0) return line + blanks();  // a key alone
        static const char* const bare[] = {" ", "\t", "\f", "  ", " \t"};
        static const char* const marked[] = {"=", ":", " = ", "\t:\t", " =  ", ":=", "= ", " :"};
        bool has_mark = form > 4;
        line += has_mark ? one_of(marked) : one_of(bare);
        int n = pick(0, 8);
        for (int i = 0; i < n; ++i) {
            bool may_continue = has_mark || i > 0;
            line += may_continue && pick(0, 5) == 0 ? continuation() : token(false);
        }
        return line;
    }

    std::mt19937 rng_;
};

std::string hex(const std::string& s) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : s) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// One answer per file: "fail", or its "key:value" lines in hex, sorted.
std::vector<std::string> ours(const std::string& file) {
    auto r = read_lines(file);
    if (!r) return {"fail"};
    std::vector<std::string> lines;
    for (const auto& e : *r) lines.push_back(hex(e.key) + ":" + hex(e.value));
    std::sort(lines.begin(), lines.end());
    return lines;
}

const char* kLoader = R"(import java.io.*;
import java.nio.charset.StandardCharsets;
import java.nio.file.*;
import java.util.*;

public class Load {
    static String hex(String s) {
        StringBuilder b = new StringBuilder();
        for (byte x : s.getBytes(StandardCharsets.UTF_8)) b.append(String.format("%02x", x & 0xff));
        return b.toString();
    }

    public static void main(String[] args) throws Exception {
        int n = Integer.parseInt(args[1]);
        try (PrintStream out = new PrintStream(new FileOutputStream(args[2]), false, "UTF-8")) {
            for (int i = 0; i < n; i++) {
                out.print("file " + i + "\n");
                Properties p = new Properties();
                try (Reader r = new InputStreamReader(Files.newInputStream(Paths.get(args[0], i + ".properties")),
                                                      StandardCharsets.UTF_8)) {
                    p.load(r);
                } catch (IllegalArgumentException e) {
                    out.print("fail\n");
                    continue;
                }
                for (String k : p.stringPropertyNames()) out.print(hex(k) + ":" + hex(p.getProperty(k)) + "\n");
            }
        }
    }
}
)";

bool on_path(const char* tool) {
    std::string cmd = std::string("command -v ") + tool + " >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
}

std::string printable(const std::string& s) { return testing::PrintToString(s); }

TEST(PropertiesAgainstJava, LineFormatAgrees) {
    if (!on_path("java") || !on_path("javac")) GTEST_SKIP() << "no Java runtime (java, javac) installed";

    char dir_template[] = "/tmp/divovo-properties-java-XXXXXX";
    ASSERT_NE(mkdtemp(dir_template), nullptr);
    const std::string dir = dir_template;

    Generator gen(20240617);
    std::vector<std::string> files;
    for (int i = 0; i < kFiles; ++i) {
        files.push_back(gen.file());
        std::ofstream(dir + "/" + std::to_string(i) + ".properties", std::ios::binary) << files.back();
    }
    std::ofstream(dir + "/Load.java") << kLoader;
    const std::string out = dir + "/answers.txt";
    std::string cmd = "cd '" + dir + "' && javac Load.java 2>&1 && java -cp . Load . " + std::to_string(kFiles) +
                      " answers.txt 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;

    std::map<int, std::vector<std::string>> java;
    std::ifstream in(out, std::ios::binary);
    std::string line;
    int current = -1;
    while (std::getline(in, line)) {
        if (line.rfind("file ", 0) == 0) {
            current = std::stoi(line.substr(5));
            java[current];
        } else {
            java[current].push_back(line);
        }
    }
    ASSERT_EQ(java.size(), static_cast<std::size_t>(kFiles));

    int failures = 0, agreed_failures = 0;
    for (int i = 0; i < kFiles; ++i) {
        std::vector<std::string> want = java[i];
        std::sort(want.begin(), want.end());
        std::vector<std::string> got = ours(files[i]);
        if (want == std::vector<std::string>{"fail"}) ++agreed_failures;
        if (got != want && ++failures <= 5)
            ADD_FAILURE() << "file " << i << ": " << printable(files[i]) << "\njava: " << testing::PrintToString(want)
                          << "\nours: " << testing::PrintToString(got);
    }
    EXPECT_EQ(failures, 0);
    EXPECT_GT(agreed_failures, 0);  // the malformed \u escapes were generated and compared

    std::string clean = "rm -rf '" + dir + "'";
    EXPECT_EQ(std::system(clean.c_str()), 0);
}

}  // namespace
