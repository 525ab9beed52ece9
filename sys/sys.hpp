// Process services: unbuffered output, the line reader, file status, environment.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace sys {

// Errors travel as values. An Error carries the text a caller may show.
struct Error {
    std::string message;
    bool out_of_memory = false;  // the operation ran out of memory
};

template <class T>
class Result {
public:
    Result(T value) : v_(std::move(value)) {}
    Result(Error e) : v_(std::move(e)) {}
    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }
    T& value() { return std::get<0>(v_); }
    const T& value() const { return std::get<0>(v_); }
    T& operator*() { return value(); }
    const T& operator*() const { return value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    const Error& error() const { return std::get<1>(v_); }

private:
    std::variant<T, Error> v_;
};

// Success or an error, for operations without a result value.
class Status {
public:
    Status() = default;
    Status(Error e) : err_(std::move(e)) {}
    static Status success() { return Status(); }
    bool ok() const { return !err_.has_value(); }
    explicit operator bool() const { return ok(); }
    const Error& error() const { return *err_; }

private:
    std::optional<Error> err_;
};

// Ends the process after memory ran out: one line on standard error,
// exit status 1. Allocates nothing.
[[noreturn]] void out_of_memory();

// ---- output -------------------------------------------------------------

// Where output pieces go. Each write() hands one piece on at once; it fails
// when the destination refuses bytes or takes fewer than the piece holds.
class Sink {
public:
    virtual ~Sink() = default;
    virtual bool write(std::string_view piece) = 0;
};

// A file descriptor as a sink: one write(2) per piece, partial writes completed
// by further requests, EINTR retried, a zero-byte piece still one request.
// A descriptor that is non-blocking and full is waited on until it takes
// bytes again. A broken pipe ends the process by SIGPIPE (see restore_sigpipe).
class FdSink : public Sink {
public:
    explicit FdSink(int fd) : fd_(fd) {}
    bool write(std::string_view piece) override;
    int fd() const { return fd_; }

private:
    int fd_;
};

FdSink& out();  // standard output
FdSink& err();  // standard error

// Puts SIGPIPE back to its default action and unblocks it. write_all calls
// it when a write meets a closed pipe, so that the process ends by the signal
// even when it was started with the signal ignored or blocked (a blocked one
// is pending by then); only then, so that no run pays for it up front.
void restore_sigpipe();

// Writes the piece to fd as FdSink does; false on failure.
bool write_all(int fd, std::string_view piece);

// ---- the process ------------------------------------------------------------

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed, so that
// no file the tool opens later takes a standard stream's place. It is opened
// in the direction the stream does not serve (standard input for writing,
// the outputs for reading), so that each read or write still fails as on a
// closed descriptor. Called first thing in main.
void reserve_standard_streams();

// Ends the process after an exception that nothing caught, without an abort:
// exhausted memory as out_of_memory() does, anything else with one line of
// its own on standard error and exit status 1. Serves as the terminate
// handler and as main's last catch.
[[noreturn]] void end_after_uncaught_exception() noexcept;

// ---- input --------------------------------------------------------------

// A readable byte stream. read() returns the number of bytes read, 0 at the
// end of the source, or -1 on failure.
class Reader {
public:
    virtual ~Reader() = default;
    virtual long read(char* buf, std::size_t len) = 0;
    // The bytes the source is expected to hold from here, when that is known
    // beforehand (a regular file), or 0. Only a hint: the source may still
    // end sooner or later.
    virtual std::size_t size_hint() const { return 0; }
};

// A file descriptor as a reader; EINTR retried, and a non-blocking descriptor
// with nothing to read yet waited on, so that only a real end or a real
// failure ends the source.
class FdReader : public Reader {
public:
    explicit FdReader(int fd) : fd_(fd) {}
    long read(char* buf, std::size_t len) override;
    std::size_t size_hint() const override;

private:
    int fd_;
};

// Stands for a file that could not be opened: every read fails at once.
class FailingReader : public Reader {
public:
    long read(char*, std::size_t) override { return -1; }
};

// Reads the whole of a byte string.
class StringReader : public Reader {
public:
    explicit StringReader(std::string_view s) : s_(s) {}
    long read(char* buf, std::size_t len) override;

private:
    std::string_view s_;
    std::size_t pos_ = 0;
};

// ---- memory for large buffers -----------------------------------------------

// Blocks for buffers that may grow large, such as the template text and its
// compiled program. A small block comes from malloc; one of several MiB
// comes straight from the kernel, on huge pages where the system offers
// them, so that filling it takes one page fault per 2 MiB rather than one
// per 4 KiB, and it grows by remapping its pages, never holding two copies.
// Each call names the block's size as it was allocated or last resized.
// nullptr when memory runs out; a block that fails to resize is kept.
void* allocate_block(std::size_t bytes);
void* resize_block(void* p, std::size_t old_bytes, std::size_t new_bytes);
void free_block(void* p, std::size_t bytes);
// Lays out the pages of the first bytes of a large block that is about to be
// filled, in one request rather than a page fault each; nothing for a small
// block, or where the system cannot.
void prepare_pages(void* p, std::size_t bytes);

// Bytes in one block (see allocate_block). Moves; frees its block when it
// goes.
class Bytes {
public:
    Bytes() = default;
    Bytes(Bytes&& o) noexcept;
    Bytes& operator=(Bytes&& o) noexcept;
    Bytes(const Bytes&) = delete;
    Bytes& operator=(const Bytes&) = delete;
    ~Bytes();

    std::string_view view() const { return {data_, size_}; }

private:
    friend class LineReader;
    // Room for at least n bytes in all; throws std::bad_alloc.
    void reserve(std::size_t n);

    char* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

// Splits a stream into lines at line feeds, dropping one carriage return at
// the end of each line. The buffer starts at 4,096 bytes and doubles up to
// 65,536; a line that does not fit (more than 65,535 bytes before its line
// feed) stops reading silently. A failed read counts as the end of the
// source: what was read is still handed over, then reading stops.
class LineReader {
public:
    static constexpr std::size_t kInitialSize = 4096;
    static constexpr std::size_t kMaxSize = 65536;

    explicit LineReader(Reader& src);
    // Hands over the next line; the view stays valid until the next call.
    // Returns false when no line is left.
    bool next(std::string_view& line);
    // The rest of the source as one text: each line that next() would hand
    // over, followed by one line feed. The read requests are those of
    // next(), but each lands at the end of the text, where its lines stay,
    // so that no line is copied. The source's size_hint() lets the text be
    // allocated once. Throws std::bad_alloc when memory runs out.
    Bytes read_text();
    // Why reading ended: true when a line was too long.
    bool too_long() const { return too_long_; }

private:
    // Before a read that the unfinished line, held bytes of it, leaves room
    // for: when the line fills the buffer, the buffer doubles; false, and
    // reading ends, when it is at its largest already.
    bool make_room(std::size_t held);

    Reader& src_;
    std::size_t size_ = kInitialSize;  // the buffer's size, as read requests see it
    std::string buf_;
    std::size_t start_ = 0;  // first byte not yet handed over
    std::size_t end_ = 0;    // end of the bytes read
    std::size_t scan_ = 0;   // bytes from start_ already searched for '\n'
    bool eof_ = false;
    bool done_ = false;
    bool too_long_ = false;
};

// ---- files and environment -------------------------------------------------

enum class FileKind { Missing, Directory, Other };

// Status of a path, following symbolic links; any failure counts as Missing.
FileKind stat_path(const std::string& path);

// Reads a whole file opened read-only.
Result<std::string> read_file(const std::string& path);

// Opens a path read-only (no creation, EINTR retried); -1 on failure.
int open_read(const std::string& path);

// The working directory, or the failure's text.
Result<std::string> getcwd();

// The value of the environment variable of exactly this name; the first
// occurrence counts when a name occurs more than once.
std::optional<std::string_view> getenv(std::string_view name);

}  // namespace sys
