/* The floor for rendering: a static program making the write requests that
   the tool makes for bench/render_bench.sh's template (LINES lines of PER
   "x{{1}}" each), one per text piece and one per printed value. */
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static int put(const char* s, size_t n) { return write(1, s, n) == (ssize_t)n; }

int main(int argc, char** argv) {
    long lines = argc > 1 ? atol(argv[1]) : 100;
    long per = argc > 2 ? atol(argv[2]) : 1000;
    if (lines <= 0 || per <= 0) return 0;
    if (!put("x", 1)) return 1;
    for (long i = 0; i < lines; ++i) {
        for (long j = 0; j < per; ++j) {
            if (!put("1", 1)) return 1;
            if (j + 1 < per) {
                if (!put("x", 1)) return 1;
            } else if (i + 1 < lines) {
                if (!put("\nx", 2)) return 1;
            } else if (!put("\n", 1)) {
                return 1;
            }
        }
    }
    return 0;
}
