// Rendering within bounded memory: strings shared through the deepest
// nesting, large results, long else-if chains, and memory that runs out.
// Each run's peak memory comes from the kernel's account of the child.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "tests/e2e/harness.hpp"

namespace {

struct Outcome {
    std::string out, err;
    int status = -1;
    long peak_kib = 0;
};

std::string slurp(int fd) {
    std::string s;
    char buf[65536];
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) s.append(buf, static_cast<std::size_t>(n));
    return s;
}

// Renders text from a file, optionally under an address-space limit.
Outcome render(const std::string& text, rlim_t address_space = RLIM_INFINITY) {
    char dir[] = "/tmp/divovo-memory-XXXXXX";
    EXPECT_NE(::mkdtemp(dir), nullptr);
    std::string path = std::string(dir) + "/t.tmpl";
    std::ofstream(path, std::ios::binary) << text;
    int out[2], err[2];
    EXPECT_EQ(::pipe(out), 0);
    EXPECT_EQ(::pipe(err), 0);
    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], 1);
        ::dup2(err[1], 2);
        ::close(out[0]);
        ::close(err[0]);
        if (address_space != RLIM_INFINITY) {
            struct rlimit lim = {address_space, address_space};
            ::setrlimit(RLIMIT_AS, &lim);
        }
        ::execl(e2e::binary().c_str(), "divovo-cli", "-t", path.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(out[1]);
    ::close(err[1]);
    Outcome o;
    std::thread errors([&] { o.err = slurp(err[0]); });
    o.out = slurp(out[0]);
    errors.join();
    int status = 0;
    struct rusage usage {};
    ::wait4(pid, &status, 0, &usage);
    o.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    o.peak_kib = usage.ru_maxrss;
    ::close(out[0]);
    ::close(err[0]);
    ::unlink(path.c_str());
    ::rmdir(dir);
    return o;
}

bool sanitized() {
    const char* s = std::getenv("DIVOVO_SANITIZED");
    return s && std::string(s) == "1";
}

constexpr long kMiB = 1024;

TEST(Memory, HundredVariablesAtEachOfTheHundredThousandLevels) {
    std::string text = "{{define \"r\"}}";
    for (int i = 0; i < 100; ++i) text += "{{$v" + std::to_string(i) + " := " + std::to_string(i) + "}}";
    text += "{{template \"r\"}}{{end}}x{{template \"r\"}}\n";
    auto o = render(text);
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out, "x");  // the limit stops it where it stands
    EXPECT_EQ(o.err, "");
    if (!sanitized()) {
        EXPECT_LT(o.peak_kib, 512 * kMiB);
    }
}

TEST(Memory, SharedStringsThroughTheDeepestNesting) {
    struct {
        const char* name;
        std::string text, want;
    } cases[] = {
        // A 100,000-byte string sliced by one at each level, to the limit.
        {"slices",
         "{{define \"r\"}}.{{if .}}{{template \"r\" (slice . 1)}}{{end}}{{end}}"
         "{{template \"r\" (printf \"%100000s\" \"\")}}\n",
         std::string(100000, '.')},
        // A 700-byte constant declared at each level, to the limit.
        {"constants",
         "{{define \"r\"}}{{$c := \"" + std::string(700, 'c') + "\"}},{{template \"r\" $c}}{{end}}{{template \"r\"}}\n",
         std::string(100000, ',')},
    };
    for (const auto& c : cases) {
        auto o = render(c.text);
        EXPECT_EQ(o.status, 0) << c.name;
        EXPECT_EQ(o.out, c.want) << c.name;
        if (!sanitized()) {
            EXPECT_LT(o.peak_kib, 64 * kMiB) << c.name;
        }
    }
}

TEST(Memory, SeventyMegabytePrintRenders) {
    std::string text = "{{$m := printf \"%1000000s\" \"\"}}{{print";
    for (int i = 0; i < 70; ++i) text += " $m";
    text += "}}\n";
    auto o = render(text);
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out.size(), 70'000'001u);
    EXPECT_EQ(o.err, "");
}

TEST(Memory, ElseIfChainOfAHundredThousandArms) {
    std::string text = "{{$x := 99999}}{{if eq $x 0}}0\n";
    for (int i = 1; i < 100'000; ++i) text += "{{else if eq $x " + std::to_string(i) + "}}" + std::to_string(i) + "\n";
    text += "{{end}}\n";
    auto o = render(text);
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out, "99999\n\n");
}

// A template that doubles a string at each action, under an address space
// too small for the guard to be met first: the run ends with the tool's one
// line and status 1, never an abort; what was written stays.
TEST(Memory, ExhaustedMemoryEndsTheRunWithAMessage) {
    if (sanitized()) GTEST_SKIP() << "the sanitizers reserve more address space than the limit";
    std::string text = "{{$x := printf \"%1000000s\" \"\"}}";
    for (int i = 0; i < 12; ++i) text += "{{$x = print $x $x}}.";
    text += "\n";
    auto o = render(text, rlim_t{256} << 20);
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, "divovo-cli: out of memory\n");
    EXPECT_GE(o.out.size(), 2u);
    EXPECT_LT(o.out.size(), 9u);
    EXPECT_EQ(o.out, std::string(o.out.size(), '.'));
}

}  // namespace
