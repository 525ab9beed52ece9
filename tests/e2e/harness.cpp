// Runs the built binary in a fresh working directory with the given
// arguments, files, input and environment, and collects what it did.
#include "tests/e2e/harness.hpp"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace e2e {

namespace fs = std::filesystem;

// Starts a program in a child process joined by three pipes and turns the settings in a Run into
// an Outcome. run makes and fills a directory, forks, serves the pipes from one poll loop until
// both outputs are closed, and only then waits for the child. Directories collect in one shared
// list that an exit handler removes, so read still works on their files after run returns. The
// program path is worked out once per test process.
const std::string& binary() {
    static const std::string bin = [] {
        if (const char* b = std::getenv("DIVOVO_BIN")) return fs::absolute(b).string();
        return std::string(DIVOVO_SOURCE_DIR) + "/build/divovo-cli";
    }();
    return bin;
}

// Working directories live until the test program ends.
static std::vector<std::string>& made_dirs() {
    static std::vector<std::string> dirs;
    return dirs;
}

static void remove_made_dirs() {
    std::error_code ec;
    for (const auto& d : made_dirs()) {
        ::chmod(d.c_str(), 0755);
        fs::remove_all(d, ec);
    }
}

static std::string make_dir() {
    std::string tmpl = (fs::temp_directory_path() / "divovo-e2e-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    // The call to made_dirs() builds the static vector before the handler is registered. Exit work
    // runs in reverse order, so the handler still finds the vector alive.
    if (made_dirs().empty()) std::atexit(remove_made_dirs);
    made_dirs().push_back(tmpl);
    return tmpl;
}

Outcome run(const Run& r) {
    Outcome o;
    o.dir = make_dir();
    // The map is sorted by name, so a directory entry such as "a" is made before "a/b".
    for (const auto& [name, f] : r.files) {
        fs::path p = fs::path(o.dir) / name;
        fs::create_directories(p.parent_path());
        switch (f.kind) {
            case File::Kind::Directory: fs::create_directories(p); break;
            case File::Kind::Symlink: fs::create_symlink(f.content, p); break;
            case File::Kind::Regular: {
                // The temporary stream closes at the end of this statement, so the content is
                // written before chmod can take away write permission.
                std::ofstream(p, std::ios::binary) << f.content;
                ::chmod(p.c_str(), f.mode);
                break;
            }
        }
    }
    int in[2], out[2], err[2];
    if (pipe(in) || pipe(out) || pipe(err)) throw std::runtime_error("pipe failed");
    std::string program = r.program.empty() ? binary() : r.program;
    std::string argv0 = r.argv0.empty() ? program : r.argv0;
    std::vector<std::string> envs;
    for (const auto& [k, v] : r.env) envs.push_back(k + "=" + v);

    pid_t pid = fork();
    if (pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        // The child must not keep in[1], or it would hold its own input open and never see the end
        // of it.
        for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
        if (r.nonblocking_stdin) fcntl(0, F_SETFL, fcntl(0, F_GETFL) | O_NONBLOCK);
        if (r.nonblocking_stdout) fcntl(1, F_SETFL, fcntl(1, F_GETFL) | O_NONBLOCK);
        if (r.nonblocking_stderr) fcntl(2, F_SETFL, fcntl(2, F_GETFL) | O_NONBLOCK);
        if (r.stdin_closed) close(0);
        if (r.stdout_closed) close(1);
        if (r.stderr_closed) close(2);
        if (r.address_space_limit >= 0) {
            rlimit lim{static_cast<rlim_t>(r.address_space_limit), static_cast<rlim_t>(r.address_space_limit)};
            setrlimit(RLIMIT_AS, &lim);
        }
        if (chdir(o.dir.c_str()) != 0) _exit(127);
        if (r.remove_cwd) rmdir(o.dir.c_str());
        // An ignored signal stays ignored across exec, and the parent itself ignores SIGPIPE from
        // its first run on. Without this line later children would inherit that and get EPIPE
        // instead of the signal.
        signal(SIGPIPE, r.ignore_sigpipe ? SIG_IGN : SIG_DFL);
        sigset_t pipe_only;
        sigemptyset(&pipe_only);
        sigaddset(&pipe_only, SIGPIPE);
        sigprocmask(r.block_sigpipe ? SIG_BLOCK : SIG_UNBLOCK, &pipe_only, nullptr);
        std::vector<char*> argv{argv0.data()};
        for (const auto& a : r.args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (auto& e : envs) envp.push_back(e.data());
        envp.push_back(nullptr);
        execve(program.c_str(), argv.data(), envp.data());
        _exit(127);
    }
    // With the parent's copies of the child's ends closed, reads on the outputs can reach end of
    // file once the child side is gone.
    close(in[0]);
    close(out[1]);
    close(err[1]);
    // Feed standard input and drain both outputs without deadlock.
    signal(SIGPIPE, SIG_IGN);
    // Standard input as pieces: the next piece is due at a time.
    std::vector<std::string> pieces = r.stdin_pieces;
    if (pieces.empty() && !r.stdin_data.empty()) pieces.push_back(r.stdin_data);
    std::size_t piece = 0, fed = 0;
    using clock = std::chrono::steady_clock;
    clock::time_point due = clock::now();
    int infd = in[1];
    if (pieces.empty()) { close(infd); infd = -1; }
    else fcntl(infd, F_SETFL, O_NONBLOCK);
    int outfd = out[0], errfd = err[0];
    char buf[65536];
    // Clamped to 1..65536: a size of 0 would make read return 0, which the loop takes for end of
    // file.
    const std::size_t read_size = std::min(sizeof buf, std::max<std::size_t>(1, r.output_read_size));
    while (outfd >= 0 || errfd >= 0) {
        pollfd p[3];
        int n = 0;
        int iout = -1, ierr = -1, iin = -1;
        int timeout = -1;
        if (outfd >= 0) { p[n] = {outfd, POLLIN, 0}; iout = n++; }
        if (errfd >= 0) { p[n] = {errfd, POLLIN, 0}; ierr = n++; }
        if (infd >= 0) {
            // Rounded up, so a rest of 0.4 ms becomes a 1 ms timeout rather than 0, which would
            // count as due and send the piece early.
            auto wait = std::chrono::ceil<std::chrono::milliseconds>(due - clock::now()).count();
            if (wait <= 0) { p[n] = {infd, POLLOUT, 0}; iin = n++; }
            else timeout = static_cast<int>(wait);
        }
        if (poll(p, n, timeout) < 0) { if (errno == EINTR) continue; break; }
        if (iin >= 0 && (p[iin].revents & (POLLOUT | POLLERR | POLLHUP))) {
            const std::string& data = pieces[piece];
            ssize_t w = write(infd, data.data() + fed, data.size() - fed);
            if (w > 0) fed += static_cast<std::size_t>(w);
            // A failed write, such as EPIPE from a child that closed its input, drops all
            // remaining pieces. EAGAIN leaves fed alone, and the same bytes are tried at the next
            // POLLOUT.
            if (w < 0 && errno != EAGAIN) { fed = 0; piece = pieces.size(); }
            else if (fed >= data.size()) {
                fed = 0;
                ++piece;
                due = clock::now() + std::chrono::milliseconds(r.stdin_pause_ms);
            }
            if (piece >= pieces.size()) { close(infd); infd = -1; }
        }
        if (iout >= 0 && (p[iout].revents & (POLLIN | POLLHUP | POLLERR))) {
            ssize_t k = ::read(outfd, buf, read_size);
            if (r.output_pause_us > 0) usleep(static_cast<useconds_t>(r.output_pause_us));
            if (k > 0) o.out.append(buf, static_cast<std::size_t>(k));
            // The limit is checked after the append, so o.out can exceed it: with a limit of 1 and
            // the default read size, the first read may bring up to 65536 bytes before the pipe is
            // closed.
            if (k <= 0 || (r.stdout_limit >= 0 && static_cast<long>(o.out.size()) >= r.stdout_limit)) {
                close(outfd);
                outfd = -1;
            }
        }
        if (ierr >= 0 && (p[ierr].revents & (POLLIN | POLLHUP | POLLERR))) {
            ssize_t k = ::read(errfd, buf, read_size);
            if (r.output_pause_us > 0) usleep(static_cast<useconds_t>(r.output_pause_us));
            if (k > 0) o.err.append(buf, static_cast<std::size_t>(k));
            else { close(errfd); errfd = -1; }
        }
    }
    if (infd >= 0) close(infd);
    int st = 0;
    while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {}
    if (WIFEXITED(st)) o.status = WEXITSTATUS(st);
    else if (WIFSIGNALED(st)) o.signal = WTERMSIG(st);
    return o;
}

Outcome run(std::vector<std::string> args, std::string stdin_data) {
    Run r;
    r.args = std::move(args);
    r.stdin_data = std::move(stdin_data);
    return run(r);
}

// A file that cannot be opened gives an empty string, not an error.
std::string read(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

}  // namespace e2e
