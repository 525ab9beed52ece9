// Process services: unbuffered writes, reads that wait out non-blocking
// streams, the line reader, files, the working directory, the environment.
#include "sys/sys.hpp"

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <new>
#include <poll.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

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

long StringReader::read(char* buf, std::size_t len) {
    std::size_t n = std::min(len, s_.size() - pos_);
    std::memcpy(buf, s_.data() + pos_, n);
    pos_ += n;
    return static_cast<long>(n);
}

LineReader::LineReader(Reader& src) : src_(src) { buf_.resize(kInitialSize); }

bool LineReader::next(std::string_view& line) {
    for (;;) {
        if (done_) return false;
        // A complete line in the buffer?
        if (const void* nl = std::memchr(buf_.data() + start_ + scan_, '\n', end_ - start_ - scan_)) {
            std::size_t at = static_cast<const char*>(nl) - buf_.data();
            std::size_t len = at - start_;
            if (len > 0 && buf_[at - 1] == '\r') --len;
            line = std::string_view(buf_.data() + start_, len);
            start_ = at + 1;
            scan_ = 0;
            return true;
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
        if (end_ == buf_.size()) {
            if (buf_.size() >= kMaxSize) {
                too_long_ = true;
                done_ = true;
                return false;
            }
            buf_.resize(buf_.size() * 2);
        }
        long n = src_.read(buf_.data() + end_, buf_.size() - end_);
        if (n <= 0) {
            eof_ = true;  // a failed read ends the source where it stands
            continue;
        }
        end_ += static_cast<std::size_t>(n);
    }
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
