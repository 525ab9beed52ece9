/* The floor for start-up: a static program that only writes, in one request,
   the bytes the tool writes for one of bench/startup.sh's cases. They come in
   the environment (STARTUP_TEXT), which the tool's run gets as well, so that
   neither pays for anything the other does not. */
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

int main(void) {
    const char* out = getenv("STARTUP_TEXT");
    if (!out) return 2;
    size_t n = strlen(out);
    return write(1, out, n) == (ssize_t)n ? 0 : 1;
}
