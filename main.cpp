// The process entry: standard streams made safe and a last net for escaped
// exceptions, then Execute.
#include <exception>

#include "cmd/cmd.hpp"
#include "sys/sys.hpp"

int main(int argc, char** argv) {
    sys::reserve_standard_streams();
    std::set_terminate(sys::end_after_uncaught_exception);
    try {
        cmd::Execute(argc, argv);
    } catch (...) {
        sys::end_after_uncaught_exception();
    }
    return 0;
}
