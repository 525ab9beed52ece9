#include "sys/sys.hpp"

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

extern char** environ;

namespace sys {

bool write_all(int fd, std::string_view piece) {
    const char* p = piece.data();
    std::size_t left = piece.size();
    // A zero-byte piece still makes one request.
    do {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == EPIPE) {
                // The default action of SIGPIPE is in force (restore_sigpipe);
                // if the signal was somehow not delivered, deliver it now.
                ::signal(SIGPIPE, SIG_DFL);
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

long FdReader::read(char* buf, std::size_t len) {
    for (;;) {
        ssize_t n = ::read(fd_, buf, len);
        if (n < 0 && errno == EINTR) continue;
        return static_cast<long>(n);
    }
}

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
    std::string data;
    struct stat st;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
        data.reserve(static_cast<std::size_t>(st.st_size));
    char chunk[65536];
    for (;;) {
        ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0) {
            if (errno == EINTR) continue;
            int e = errno;
            ::close(fd);
            return Error{"read " + path + ": " + std::strerror(e)};
        }
        if (n == 0) break;
        data.append(chunk, static_cast<std::size_t>(n));
    }
    ::close(fd);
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
            std::string reason = std::strerror(errno);
            if (!reason.empty()) reason[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(reason[0])));
            return Error{"getwd: " + reason};
        }
        buf.resize(buf.size() * 2);
    }
}

std::optional<std::string_view> getenv(std::string_view name) {
    for (char** e = environ; e && *e; ++e) {
        std::string_view entry(*e);
        std::size_t eq = entry.find('=');
        if (eq == std::string_view::npos) continue;
        if (entry.substr(0, eq) == name) return entry.substr(eq + 1);
    }
    return std::nullopt;
}

}  // namespace sys
