// What every program of a format library alone does around its parse: read
// the file named by its argument whole, parse it, print "ok" or "fail".
#pragma once

#include <cstdio>
#include <string>

template <class Parse>
int run_alone(int argc, char** argv, Parse parse) {
    if (argc < 2) return 2;
    std::string bytes;
    if (std::FILE* f = std::fopen(argv[1], "rb")) {
        char chunk[65536];
        for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;) bytes.append(chunk, n);
        std::fclose(f);
    }
    const bool ok = parse(bytes);
    std::puts(ok ? "ok" : "fail");
    return ok ? 0 : 1;
}
