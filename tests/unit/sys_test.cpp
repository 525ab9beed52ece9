// Process services: the line reader, waiting streams, reserved descriptors
// and the end after an uncaught exception.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <chrono>
#include <exception>
#include <filesystem>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "sys/sys.hpp"

extern char** environ;

namespace {

// Hands out its bytes in chunks of a fixed size, then optionally fails;
// records the size of each read request.
class ChunkReader : public sys::Reader {
public:
    ChunkReader(std::string data, std::size_t chunk, bool fail_at_end = false, std::size_t hint = 0)
        : data_(std::move(data)), chunk_(chunk), fail_(fail_at_end), hint_(hint) {}
    long read(char* buf, std::size_t len) override {
        ++reads;
        asks.push_back(len);
        if (pos_ == data_.size()) return fail_ ? -1 : 0;
        std::size_t n = std::min({len, chunk_, data_.size() - pos_});
        std::copy_n(data_.data() + pos_, n, buf);
        pos_ += n;
        return static_cast<long>(n);
    }
    std::size_t size_hint() const override { return hint_; }
    int reads = 0;
    std::vector<std::size_t> asks;

private:
    std::string data_;
    std::size_t chunk_, pos_ = 0;
    bool fail_;
    std::size_t hint_;
};

// Each view is copied into a string, since lr is destroyed on return. too_long is read after the
// loop, once next() has given up.
std::vector<std::string> lines_of(sys::Reader& r, bool* too_long = nullptr) {
    sys::LineReader lr(r);
    std::vector<std::string> out;
    std::string_view line;
    while (lr.next(line)) out.emplace_back(line);
    if (too_long) *too_long = lr.too_long();
    return out;
}

TEST(LineReader, SplitsAndDropsOneCarriageReturn) {
    struct {
        std::string input;
        std::vector<std::string> want;
    } cases[] = {
        {"", {}},
        {"a", {"a"}},
        {"a\n", {"a"}},
        {"\n\n", {"", ""}},
        {"a\r\nb\r\n", {"a", "b"}},
        {"a\r\r\n", {"a\r"}},
        {"a\rb\n", {"a\rb"}},
        {"\r", {""}},
        {"x\ny", {"x", "y"}},
        {std::string("n\0ul\n", 5), {std::string("n\0ul", 4)}},
    };
    for (const auto& c : cases) {
        // Chunks of one byte deliver a carriage return and its newline in separate reads, so the
        // pair must be recognised across a read boundary.
        for (std::size_t chunk : {1u, 3u, 4096u}) {
            ChunkReader r(c.input, chunk);
            EXPECT_EQ(lines_of(r), c.want) << "input " << testing::PrintToString(c.input) << " chunk " << chunk;
        }
    }
}

// The carriage return counts towards the limit but the newline does not. An overlong line ends the
// reading: earlier lines are kept, and the z after it is not returned.
TEST(LineReader, LineLimitBoundaries) {
    const std::string k65535(65535, 'a'), k65536(65536, 'a');
    struct {
        std::string input;
        std::size_t want_lines;
        bool want_too_long;
    } cases[] = {
        {k65535 + "\nz\n", 2, false},
        {"first\n" + k65536 + "\nz\n", 1, true},
        {k65535.substr(1) + "\r\n", 1, false},   // 65,535 bytes with the CR
        {k65535 + "\r\n", 0, true},               // 65,536 with the CR
        {"first\n" + k65535, 2, false},           // unterminated 65,535
        {"first\n" + k65536, 1, true},            // unterminated 65,536
    };
    for (const auto& c : cases) {
        ChunkReader r(c.input, 65536);
        bool too_long = false;
        auto got = lines_of(r, &too_long);
        EXPECT_EQ(got.size(), c.want_lines) << "input size " << c.input.size();
        EXPECT_EQ(too_long, c.want_too_long) << "input size " << c.input.size();
    }
    // At 100 bytes a read at most, this line has to be put together from 656 reads or more.
    ChunkReader r(k65535 + "\n", 100);
    auto got = lines_of(r);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], k65535);
}

// The unfinished text before the failure still comes back as a last line, while a reader that
// fails from the start gives no lines.
TEST(LineReader, ReadErrorKeepsWhatWasReadAndStopsReading) {
    ChunkReader r("a\nb\npartial", 2, /*fail_at_end=*/true);
    EXPECT_EQ(lines_of(r), (std::vector<std::string>{"a", "b", "partial"}));
    int reads = r.reads;
    sys::FailingReader none;
    EXPECT_TRUE(lines_of(none).empty());
    EXPECT_GT(reads, 0);
}

TEST(LineReader, BufferGrowsByDoublingFromFourKiB) {
    // The first read asks for 4,096 bytes, the next for what is free.
    struct Recorder : sys::Reader {
        std::vector<std::size_t> asks;
        std::string data = std::string(10000, 'x') + "\n";
        std::size_t pos = 0;
        long read(char* buf, std::size_t len) override {
            asks.push_back(len);
            std::size_t n = std::min(len, data.size() - pos);
            std::copy_n(data.data() + pos, n, buf);
            pos += n;
            return static_cast<long>(n);
        }
    } rec;
    // The input is 10,001 bytes without a newline until the end, so the first two reads take 8,192
    // and the buffer must grow twice.
    lines_of(rec);
    ASSERT_GE(rec.asks.size(), 3u);
    EXPECT_EQ(rec.asks[0], 4096u);
    EXPECT_EQ(rec.asks[1], 4096u);   // doubled to 8,192, 4,096 free
    EXPECT_EQ(rec.asks[2], 8192u);   // doubled to 16,384
}

// The whole text at once is the lines one by one, each with a line feed,
// read through the very same requests: around carriage returns split
// between reads, at the line limit, before a failed read, and whatever size
// the source claims to have.
TEST(LineReader, WholeTextIsTheLinesThroughTheSameReads) {
    const std::string k65535(65535, 'a');
    const std::string inputs[] = {
        "",
        "a",
        "\n\n",
        "a\r\nb\r\n",
        "a\r\r\nb\rc\r",
        "\r",
        std::string("n\0ul\r\n", 6),
        "x\ny\r\nz",
        [] {  // short lines, every fourth one ended by a carriage return
            std::string s;
            for (int i = 0; i < 3000; ++i) s += "line " + std::to_string(i) + (i % 4 ? "\n" : "\r\n");
            return s;
        }(),
        "first\n" + k65535 + "\r\nz\n",
        k65535.substr(1) + "\r\n" + k65535 + "\nlast",
        "first\n" + k65535 + "a\nz\n",
        "first\n" + k65535,
        "first\n" + k65535 + "a",
    };
    for (const auto& input : inputs) {
        for (std::size_t chunk : {1u, 3u, 4096u, 65536u}) {
            for (bool fail : {false, true}) {
                for (std::size_t hint : {std::size_t{0}, std::size_t{5}, input.size(), input.size() + 100}) {
                    if (chunk == 1 && input.size() > 70000) continue;
                    ChunkReader by_line(input, chunk, fail), whole(input, chunk, fail, hint);
                    bool too_long = false;
                    std::string want;
                    for (const auto& line : lines_of(by_line, &too_long)) want += line + "\n";
                    sys::LineReader reader(whole);
                    sys::Bytes text = reader.read_text();
                    std::string where = "input size " + std::to_string(input.size()) + " chunk " +
                                        std::to_string(chunk) + " hint " + std::to_string(hint);
                    EXPECT_TRUE(text.view() == want) << where;
                    EXPECT_EQ(reader.too_long(), too_long) << where;
                    EXPECT_EQ(whole.asks, by_line.asks) << where;
                }
            }
        }
    }
}

// A block keeps its bytes as it grows and shrinks, also across the size from
// which blocks come straight from the kernel.
TEST(Blocks, KeepTheirBytesAsTheyGrowAndShrink) {
    const std::size_t sizes[] = {16, 1000, 5u << 20, 40u << 20, 3u << 20, 100, 9u << 20};
    auto* p = static_cast<unsigned char*>(sys::allocate_block(sizes[0]));
    ASSERT_NE(p, nullptr);
    std::memset(p, 7, sizes[0]);
    // A large block whose pages were laid out beforehand starts out zero, as any does.
    {
        auto* big = static_cast<unsigned char*>(sys::allocate_block(6u << 20));
        ASSERT_NE(big, nullptr);
        sys::prepare_pages(big, 5u << 20);
        EXPECT_EQ(big[0], 0);
        EXPECT_EQ(big[(6u << 20) - 1], 0);
        big[(5u << 20) + 1] = 1;
        sys::free_block(big, 6u << 20);
    }
    for (std::size_t i = 1; i < std::size(sizes); ++i) {
        std::size_t old = sizes[i - 1], now = sizes[i];
        p = static_cast<unsigned char*>(sys::resize_block(p, old, now));
        ASSERT_NE(p, nullptr) << now;
        std::size_t kept = std::min(old, now);
        EXPECT_EQ(p[0], 7) << now;
        EXPECT_EQ(p[kept / 2], 7) << now;
        EXPECT_EQ(p[kept - 1], 7) << now;
        std::memset(p, 7, now);
    }
    sys::free_block(p, sizes[std::size(sizes) - 1]);
}

// A pipe whose one end is non-blocking, as an event loop sharing it leaves it.
struct NonBlockingPipe {
    int read_end = -1, write_end = -1;
    explicit NonBlockingPipe(int nonblocking_end) {
        int fds[2];
        EXPECT_EQ(pipe(fds), 0);
        read_end = fds[0];
        write_end = fds[1];
        int fd = nonblocking_end == 0 ? read_end : write_end;
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    }
    ~NonBlockingPipe() {
        if (read_end >= 0) close(read_end);
        if (write_end >= 0) close(write_end);
    }
};

TEST(FdSink, NonBlockingPipeWithASlowReaderTakesEveryByte) {
    NonBlockingPipe p(1);
    std::string got;
    std::thread reader([&] {
        char buf[4096];
        for (ssize_t n; (n = read(p.read_end, buf, sizeof buf)) > 0;) {
            got.append(buf, static_cast<std::size_t>(n));
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    const std::string big(1 << 20, 'b');
    std::string want;
    sys::FdSink sink(p.write_end);
    EXPECT_TRUE(sink.write(big));
    want += big;
    for (int i = 0; i < 20000; ++i) {
        std::string piece = std::to_string(i) + ",";
        EXPECT_TRUE(sink.write(piece));
        want += piece;
    }
    EXPECT_TRUE(sink.write(""));
    close(p.write_end);
    p.write_end = -1;
    reader.join();
    EXPECT_EQ(got.size(), want.size());
    EXPECT_TRUE(got == want);
}

TEST(FdReader, NonBlockingPipeWaitsForAPausingWriter) {
    NonBlockingPipe p(0);
    std::thread writer([&] {
        for (std::string_view piece : {"a\nb", "c\r\n", "d"}) {
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            EXPECT_EQ(write(p.write_end, piece.data(), piece.size()), static_cast<ssize_t>(piece.size()));
        }
        close(p.write_end);
        p.write_end = -1;
    });
    sys::FdReader in(p.read_end);
    auto got = lines_of(in);
    writer.join();
    EXPECT_EQ(got, (std::vector<std::string>{"a", "bc", "d"}));
}

// A file is read whole, whatever its size against the room first made for it:
// a regular file's status gives the size, a pipe's gives none.
TEST(ReadFile, ReadsRegularFilesAndPipesWhole) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("sys_test_read." + std::to_string(getpid()));
    fs::create_directories(dir);
    for (std::size_t size : {0u, 1u, 4095u, 4096u, 4097u, 100000u}) {
        std::string want(size, 'x');
        for (std::size_t i = 0; i < size; ++i) want[i] = static_cast<char>('a' + i % 26);
        const std::string name = std::to_string(size);
        const std::string path = (dir / name).string();
        {
            int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(write(fd, want.data(), want.size()), static_cast<ssize_t>(want.size()));
            close(fd);
        }
        auto got = sys::read_file(path);
        ASSERT_TRUE(got.ok()) << size;
        EXPECT_TRUE(*got == want) << "regular file of " << size;

        const std::string fifo = (dir / name).string() + ".fifo";
        ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
        std::thread writer([&] {
            int fd = open(fifo.c_str(), O_WRONLY);
            // Small pieces, so that the reader sees many short reads.
            for (std::size_t at = 0; at < want.size(); at += 1000)
                EXPECT_GT(write(fd, want.data() + at, std::min<std::size_t>(1000, want.size() - at)), 0);
            close(fd);
        });
        auto piped = sys::read_file(fifo);
        writer.join();
        ASSERT_TRUE(piped.ok()) << size;
        EXPECT_TRUE(*piped == want) << "pipe of " << size;
    }
    const std::string none = (dir / "none").string();
    auto missing = sys::read_file(none);
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().message, std::string("open ").append(none).append(": No such file or directory"));
    fs::remove_all(dir);
}

// Paths shorter and longer than the first request's room, and a working
// directory that has been removed.
TEST(Getcwd, GivesTheWorkingDirectoryOrTheReason) {
    namespace fs = std::filesystem;
    const fs::path before = fs::current_path();
    fs::path dir = fs::temp_directory_path() / ("sys_test_cwd." + std::to_string(getpid()));
    const fs::path top = dir;
    fs::create_directories(dir);
    for (int depth = 0; depth < 7; ++depth) {
        ASSERT_EQ(chdir(dir.c_str()), 0);
        auto got = sys::getcwd();
        ASSERT_TRUE(got.ok());
        EXPECT_EQ(*got, fs::canonical(dir).string()) << "depth " << depth;
        dir /= std::string(200, 'd');  // 1,200 bytes deeper at the end
        fs::create_directory(dir);
    }
    EXPECT_GT(sys::getcwd()->size(), 1024u);
    ASSERT_EQ(chdir(top.c_str()), 0);
    fs::remove_all(top);
    auto gone = sys::getcwd();
    ASSERT_FALSE(gone.ok());
    EXPECT_EQ(gone.error().message, "getwd: no such file or directory");
    fs::current_path(before);
}

// Names against a made environment: whole names only, the first of two
// entries, values that hold "=", names that no entry's name can hold.
TEST(Getenv, FindsTheFirstEntryOfExactlyThatName) {
    char* entries[] = {const_cast<char*>("A=1"),       const_cast<char*>("AB=2"),
                       const_cast<char*>("EMPTY="),    const_cast<char*>("EQ=x=y"),
                       const_cast<char*>("NOVALUE"),   const_cast<char*>("DUP=first"),
                       const_cast<char*>("DUP=second"), const_cast<char*>("=lead"),
                       nullptr};
    struct {
        std::string_view name;
        std::optional<std::string_view> want;
    } cases[] = {
        {"A", "1"},       {"AB", "2"},     {"ABC", std::nullopt},        {"EMPTY", ""},
        {"EQ", "x=y"},    {"NOVALUE", std::nullopt},                     {"NOVALUE=", std::nullopt},
        {"DUP", "first"}, {"", "lead"},    {"A=1", std::nullopt},        {std::string_view("A\0", 2), std::nullopt},
        {"a", std::nullopt},
    };
    char** saved = environ;
    environ = entries;
    for (const auto& c : cases) EXPECT_EQ(sys::getenv(c.name), c.want) << testing::PrintToString(std::string(c.name));
    environ = saved;
}

// A closed standard stream is reserved on /dev/null opened the other way,
// which must refuse a read or a write just as the closed descriptor did.
TEST(StandardStreams, ReservedDescriptorsRefuseLikeClosedOnes) {
    int write_only = open("/dev/null", O_WRONLY), read_only = open("/dev/null", O_RDONLY);
    ASSERT_GE(write_only, 0);
    ASSERT_GE(read_only, 0);
    char c;
    sys::FdReader in(write_only);
    EXPECT_EQ(in.read(&c, 1), -1);
    errno = 0;
    EXPECT_FALSE(sys::FdSink(read_only).write("x"));
    EXPECT_EQ(errno, EBADF);
    close(write_only);
    close(read_only);
}

// Whatever escapes, main's catch and the terminate handler end the run with
// one line and status 1, never an abort.
TEST(UncaughtException, EndsWithOneLineAndStatusOne) {
    struct {
        const char* name;
        void (*raise)();
        const char* want;
    } cases[] = {
        {"bad_alloc", [] { throw std::bad_alloc(); }, "^divovo-cli: out of memory\n$"},
        {"length_error", [] { throw std::length_error("too long"); }, "^divovo-cli: out of memory\n$"},
        {"other", [] { throw std::runtime_error("x"); }, "^divovo-cli: internal error\n$"},
    };
    for (const auto& c : cases) {
        EXPECT_EXIT(
            {
                try {
                    c.raise();
                } catch (...) {
                    sys::end_after_uncaught_exception();
                }
            },
            testing::ExitedWithCode(1), c.want)
            << c.name << " caught";
        EXPECT_EXIT(
            {
                std::set_terminate(sys::end_after_uncaught_exception);
                [raise = c.raise]() noexcept { raise(); }();
            },
            testing::ExitedWithCode(1), c.want)
            << c.name << " through terminate";
    }
}

}  // namespace
