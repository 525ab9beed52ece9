/*
 * Hands the arguments to cmd::Execute and returns 0 whenever that call returns.
 */
#include "cmd/cmd.hpp"
#include "sys/sys.hpp"

int main(int argc, char** argv) {
    sys::restore_sigpipe();
    cmd::Execute(argc, argv);
    return 0;
}
