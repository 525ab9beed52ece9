/* The floor for rendering: a static program making the write requests that
   the tool makes for bench/render_bench.sh's generated template, one per
   text piece and one per printed value, to standard output. */
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static int put(const char* s) {
    size_t n = strlen(s);
    return write(1, s, n) == (ssize_t)n;
}

int main(int argc, char** argv) {
    /* What the four kinds of action print, in the order the lines cycle. */
    static const char* const values[] = {"false", "{false}", "3", "7"};
    long lines = argc > 1 ? atol(argv[1]) : 100000;
    if (lines <= 0) return 0;
    if (!put("item ")) return 1;
    for (long i = 0; i < lines; ++i) {
        if (!put(values[i % 4])) return 1;
        if (!put(i + 1 < lines ? "\nitem " : "\n")) return 1;
    }
    return 0;
}
