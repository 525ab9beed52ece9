// Runs the built binary as a user would: arguments, files in a fresh working
// directory, standard input and environment; collects both output streams
// and the exit status.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace e2e {

struct File {
    std::string content;
    enum class Kind { Regular, Directory, Symlink } kind = Kind::Regular;
    unsigned mode = 0644;  // for regular files
    // Symlink: content is the target.
};

struct Run {
    std::vector<std::string> args;            // after the program name
    std::string stdin_data;
    bool stdin_closed = false;                // no standard input at all (/dev/null otherwise)
    std::map<std::string, File> files;        // relative to the working directory
    std::map<std::string, std::string> env;   // the whole environment
    bool ignore_sigpipe = false;              // start the process with SIGPIPE ignored
    bool block_sigpipe = false;               // start the process with SIGPIPE blocked
    long stdout_limit = -1;                   // close our end of stdout after this many bytes
    std::string program;                      // defaults to the built binary
    std::string argv0;                        // defaults to the program path
    bool remove_cwd = false;                  // remove the working directory before exec

    // Standard input in pieces, the writer pausing before each piece after
    // the first; used in place of stdin_data when not empty.
    std::vector<std::string> stdin_pieces;
    int stdin_pause_ms = 0;
    // A slow reader of both outputs: at most this many bytes a read, and a
    // pause after each read.
    std::size_t output_read_size = 65536;
    int output_pause_us = 0;
    // The child's ends of the pipes set non-blocking, as an event loop sharing
    // them would leave them.
    bool nonblocking_stdin = false;
    bool nonblocking_stdout = false;
    bool nonblocking_stderr = false;
    bool stdout_closed = false;               // started with descriptor 1 closed
    bool stderr_closed = false;               // started with descriptor 2 closed
    long address_space_limit = -1;            // bytes, set with setrlimit in the child
};

struct Outcome {
    std::string out;
    std::string err;
    int status = -1;   // exit status, or -1 when ended by a signal
    int signal = 0;    // the signal that ended it
    std::string dir;   // the working directory it ran in (kept until exit of the test)
};

// The built binary (DIVOVO_BIN in the environment, else build/divovo-cli).
const std::string& binary();

Outcome run(const Run& r);

// Inside a TEST body write e2e::Run in full: gtest has a Run of its own.
// Convenience: args only.
Outcome run(std::vector<std::string> args, std::string stdin_data = "");

// Reads a file of the last run's directory.
std::string read(const std::string& path);

}  // namespace e2e
