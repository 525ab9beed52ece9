// Process services: unbuffered writes, reads that wait out non-blocking
// streams, the line reader, files, the working directory, the environment.
#include "sys/sys.hpp"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <limits>
#include <new>
#include <poll.h>
#include <stdexcept>
#include <sys/mman.h>
#include <sys/stat.h>
#include <utility>
#include <unistd.h>

// POSIX leaves it to the program to declare this variable.
extern char** environ;

namespace sys {

namespace {

// A non-blocking descriptor that cannot serve a request now: waits until it
// can. False when waiting itself fails, so that the caller gives up rather
// than spin.
bool would_block_then_wait(int fd, short events) {
    if (errno != EAGAIN && errno != EWOULDBLOCK) return false;
    pollfd p{fd, events, 0};
    for (;;) {
        if (::poll(&p, 1, -1) >= 0) return true;
        if (errno != EINTR) return false;
    }
}

// One read request; EINTR retried, a read that would block waited out.
long read_some(int fd, char* buf, std::size_t len) {
    for (;;) {
        ssize_t n = ::read(fd, buf, len);
        if (n >= 0) return static_cast<long>(n);
        if (errno == EINTR || would_block_then_wait(fd, POLLIN)) continue;
        return -1;
    }
}

}  // namespace

bool write_all(int fd, std::string_view piece) {
    const char* p = piece.data();
    std::size_t left = piece.size();
    // A zero-byte piece still makes one request.
    do {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR || would_block_then_wait(fd, POLLOUT)) continue;
            if (errno == EPIPE) {
                // The signal was ignored or blocked at start, or it would have
                // ended the process already: its default action ends it now.
                restore_sigpipe();
                ::raise(SIGPIPE);
            }
            return false;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
        if (n == 0 && left > 0) return false;
    } while (left > 0);
    return true;
}

void out_of_memory() {
    // exact text: do not reword
    write_all(2, "divovo-cli: out of memory\n");
    std::_Exit(1);
}

bool FdSink::write(std::string_view piece) { return write_all(fd_, piece); }

FdSink& out() {
    static FdSink s(1);
    return s;
}

FdSink& err() {
    static FdSink s(2);
    return s;
}

void restore_sigpipe() {
    ::signal(SIGPIPE, SIG_DFL);
    // A blocked signal mask survives exec, so resetting the action alone could leave the signal
    // pending instead of delivered.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGPIPE);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

void reserve_standard_streams() {
    // One request tells which of the three are closed.
    pollfd p[3] = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}};
    if (::poll(p, 3, 0) < 0) return;
    for (int fd = 0; fd < 3; ++fd) {
        if (!(p[fd].revents & POLLNVAL)) continue;
        // The lowest free descriptor is this one, since those below it are open.
        int got = ::open("/dev/null", fd == 0 ? O_WRONLY : O_RDONLY);
        if (got >= 0 && got != fd) {
            ::dup2(got, fd);
            ::close(got);
        }
    }
}

void end_after_uncaught_exception() noexcept {
    if (std::current_exception()) {
        try {
            throw;
        } catch (const std::bad_alloc&) {
            out_of_memory();
        } catch (const std::length_error&) {
            out_of_memory();  // a size that no memory could hold
        } catch (...) {
        }
    }
    write_all(2, "divovo-cli: internal error\n");  // exact text: do not reword
    std::_Exit(1);
}

long FdReader::read(char* buf, std::size_t len) { return read_some(fd_, buf, len); }

std::size_t FdReader::size_hint() const {
    struct stat st;
    if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) return 0;
    off_t at = ::lseek(fd_, 0, SEEK_CUR);
    if (at < 0 || at >= st.st_size) return 0;
    return static_cast<std::size_t>(st.st_size - at);
}

long StringReader::read(char* buf, std::size_t len) {
    // At the end of the text n is 0, which is the end signal of Reader. pos_ never passes the
    // size, so the subtraction cannot wrap.
    std::size_t n = std::min(len, s_.size() - pos_);
    std::memcpy(buf, s_.data() + pos_, n);
    pos_ += n;
    return static_cast<long>(n);
}

namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;
// Blocks from this size on come straight from the kernel.
constexpr std::size_t kLargeBlock = 2 * kHugePage;

bool is_large(std::size_t bytes) { return bytes >= kLargeBlock; }
std::size_t mapped_size(std::size_t bytes) { return (bytes + kHugePage - 1) / kHugePage * kHugePage; }

}  // namespace

void* allocate_block(std::size_t bytes) {
    if (!is_large(bytes)) return std::malloc(bytes);
    void* p = ::mmap(nullptr, mapped_size(bytes), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return nullptr;
    ::madvise(p, mapped_size(bytes), MADV_HUGEPAGE);  // a hint: without huge pages all works the same
    return p;
}

void* resize_block(void* p, std::size_t old_bytes, std::size_t new_bytes) {
    if (!p) return allocate_block(new_bytes);
    if (!is_large(old_bytes) && !is_large(new_bytes)) return std::realloc(p, new_bytes);
    if (is_large(old_bytes) && is_large(new_bytes)) {
        void* q = ::mremap(p, mapped_size(old_bytes), mapped_size(new_bytes), MREMAP_MAYMOVE);
        return q == MAP_FAILED ? nullptr : q;
    }
    // Across the line between the two kinds: a copy of at most kLargeBlock bytes.
    void* q = allocate_block(new_bytes);
    if (!q) return nullptr;
    std::memcpy(q, p, std::min(old_bytes, new_bytes));
    free_block(p, old_bytes);
    return q;
}

void prepare_pages(void* p, std::size_t bytes) {
    if (is_large(bytes)) ::madvise(p, bytes / 4096 * 4096, MADV_POPULATE_WRITE);
}

void free_block(void* p, std::size_t bytes) {
    if (!p) return;
    if (is_large(bytes))
        ::munmap(p, mapped_size(bytes));
    else
        std::free(p);
}

Bytes::Bytes(Bytes&& o) noexcept
    : data_(std::exchange(o.data_, nullptr)), size_(std::exchange(o.size_, 0)), capacity_(std::exchange(o.capacity_, 0)) {}

Bytes& Bytes::operator=(Bytes&& o) noexcept {
    std::swap(data_, o.data_);
    std::swap(size_, o.size_);
    std::swap(capacity_, o.capacity_);
    return *this;
}

Bytes::~Bytes() { free_block(data_, capacity_); }

void Bytes::reserve(std::size_t n) {
    if (n <= capacity_) return;
    std::size_t want = std::max({n, capacity_ * 2, std::size_t{1} << 16});
    void* p = resize_block(data_, capacity_, want);
    if (!p) throw std::bad_alloc();
    data_ = static_cast<char*>(p);
    capacity_ = want;
}

namespace {

// Whole lines p[0, n), each ended by its line feed, lose the carriage return
// that ends a line, moved down in place; their new size.
std::size_t drop_final_returns(char* p, std::size_t n) {
    char* const end = p + n;
    char* from = static_cast<char*>(std::memchr(p, '\r', n));
    if (!from) return n;
    char* to = from;
    for (char* cr = from; cr; cr = static_cast<char*>(std::memchr(from, '\r', static_cast<std::size_t>(end - from)))) {
        std::size_t keep = static_cast<std::size_t>(cr - from) + (cr[1] == '\n' ? 0 : 1);
        std::memmove(to, from, keep);
        to += keep;
        from = cr + 1;
    }
    std::memmove(to, from, static_cast<std::size_t>(end - from));
    return static_cast<std::size_t>(to + (end - from) - p);
}

}  // namespace

LineReader::LineReader(Reader& src) : src_(src) {}

bool LineReader::make_room(std::size_t held) {
    if (held < size_) return true;
    if (size_ >= kMaxSize) return false;
    size_ *= 2;
    return true;
}

bool LineReader::next(std::string_view& line) {
    for (;;) {
        if (done_) return false;
        // A complete line in the buffer?
        if (end_ > start_ + scan_) {
            if (const void* nl = std::memchr(buf_.data() + start_ + scan_, '\n', end_ - start_ - scan_)) {
                std::size_t at = static_cast<const char*>(nl) - buf_.data();
                std::size_t len = at - start_;
                if (len > 0 && buf_[at - 1] == '\r') --len;
                line = std::string_view(buf_.data() + start_, len);
                start_ = at + 1;
                scan_ = 0;
                return true;
            }
        }
        scan_ = end_ - start_;
        if (eof_) {
            done_ = true;
            if (end_ == start_) return false;
            std::size_t len = end_ - start_;
            if (buf_[end_ - 1] == '\r') --len;
            line = std::string_view(buf_.data() + start_, len);
            start_ = end_;
            return true;
        }
        // Make room: drop handed-over bytes, then grow when the unfinished
        // line fills the whole buffer.
        if (start_ > 0) {
            std::memmove(buf_.data(), buf_.data() + start_, end_ - start_);
            end_ -= start_;
            start_ = 0;
        }
        if (!make_room(end_)) {
            too_long_ = true;
            done_ = true;
            return false;
        }
        buf_.resize(size_);
        long n = src_.read(buf_.data() + end_, size_ - end_);
        if (n <= 0) {
            eof_ = true;  // a failed read ends the source where it stands
            continue;
        }
        end_ += static_cast<std::size_t>(n);
    }
}

Bytes LineReader::read_text() {
    Bytes text;
    if (std::size_t hint = src_.size_hint(); hint > 0 && hint < std::numeric_limits<std::size_t>::max() - kMaxSize) {
        text.reserve(hint + kMaxSize + 1);  // room for the last read and a line feed added
        prepare_pages(text.data_, hint);
    }
    // text[0, done) holds the lines so far, each with its line feed; the
    // unfinished line follows them, held bytes of it: the buffer of next().
    std::size_t done = 0, held = 0;
    while (!done_) {
        if (!make_room(held)) {
            too_long_ = true;
            break;
        }
        text.reserve(done + size_ + 1);
        char* buf = text.data_ + done;
        long n = src_.read(buf + held, size_ - held);
        if (n <= 0) {  // a failed read ends the source where it stands
            if (held > 0) {
                if (buf[held - 1] == '\r') --held;
                buf[held++] = '\n';
                done += held;
            }
            break;
        }
        std::size_t filled = held + static_cast<std::size_t>(n);
        const void* last = ::memrchr(buf + held, '\n', static_cast<std::size_t>(n));
        if (!last) {
            held = filled;
            continue;
        }
        std::size_t lines = static_cast<std::size_t>(static_cast<const char*>(last) - buf) + 1;
        std::size_t kept = drop_final_returns(buf, lines);
        held = filled - lines;
        if (kept != lines) std::memmove(buf + kept, buf + lines, held);
        done += kept;
    }
    done_ = true;
    text.size_ = done;
    return text;
}

FileKind stat_path(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return FileKind::Missing;
    return S_ISDIR(st.st_mode) ? FileKind::Directory : FileKind::Other;
}

int open_read(const std::string& path) {
    for (;;) {
        int fd = ::open(path.c_str(), O_RDONLY);
        if (fd < 0 && errno == EINTR) continue;
        return fd;
    }
}

Result<std::string> read_file(const std::string& path) {
    int fd = open_read(path);
    if (fd < 0) return Error{"open " + path + ": " + std::strerror(errno)};
    // Closed on every way out, also when memory runs out while reading.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    // Read straight into the result, in steps of at most kStep bytes, each
    // cleared and filled while it is in the cache. A regular file gets room
    // for its size and one byte more, which shows whether it grew; past the
    // room, or for anything else, the result grows by doubling.
    constexpr std::size_t kStep = 65536;
    std::string data;
    struct stat st;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
        data.reserve(static_cast<std::size_t>(st.st_size) + 1);
    std::size_t used = 0;
    for (;;) {
        if (used == data.size()) {
            const std::size_t room = data.capacity() - used;
            data.resize(used + (room > 0 ? std::min(room, kStep) : std::max(used, kStep)));
        }
        long n = read_some(fd, data.data() + used, data.size() - used);
        if (n < 0) {
            int e = errno;
            return Error{"read " + path + ": " + std::strerror(e)};
        }
        if (n == 0) break;
        used += static_cast<std::size_t>(n);
    }
    data.resize(used);
    return data;
}

Result<std::string> getcwd() {
    std::string buf(4096, '\0');
    for (;;) {
        if (::getcwd(buf.data(), buf.size())) {
            // The buffer is larger than the path, so it is cut at the terminating zero.
            buf.resize(std::strlen(buf.c_str()));
            return buf;
        }
        if (errno != ERANGE) {
            // Error texts here read in lower case, like the rest of the tool's.
            // exact text: do not reword (the loader's second log line)
            std::string reason = std::strerror(errno);
            if (!reason.empty()) reason[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(reason[0])));
            return Error{"getwd: " + reason};
        }
        buf.resize(buf.size() * 2);
    }
}

std::optional<std::string_view> getenv(std::string_view name) {
    // No entry's name holds these. Without them, a match of the name's bytes
    // ends inside the entry, so the byte after it can be looked at; and long
    // values are never scanned.
    for (char c : name)
        if (c == '=' || c == '\0') return std::nullopt;
    for (char** e = environ; e && *e; ++e) {
        const char* entry = *e;
        if (!name.empty() && entry[0] != name[0]) continue;
        if (std::strncmp(entry, name.data(), name.size()) == 0 && entry[name.size()] == '=')
            return std::string_view(entry + name.size() + 1);
    }
    return std::nullopt;
}

}  // namespace sys
