/* The floor for start-up: a static program that only writes the bytes the
   tool renders for bench/startup.sh's template. */
#include <unistd.h>

int main(void) {
    static const char out[] = "Service settings\n  auth: none\n  record: {false}\n";
    return write(1, out, sizeof out - 1) == (ssize_t)(sizeof out - 1) ? 0 : 1;
}
