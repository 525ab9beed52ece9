// toml++ alone: parse a file into its own tree and free it, the floor for
// the TOML reader.
#include <cstdio>
#include <string>

#include <toml++/toml.h>

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    std::string bytes;
    if (std::FILE* f = std::fopen(argv[1], "rb")) {
        char chunk[65536];
        for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;) bytes.append(chunk, n);
        std::fclose(f);
    }
    bool ok = false;
    {
        toml::parse_result r = toml::parse(bytes);
        ok = static_cast<bool>(r);
    }
    std::puts(ok ? "ok" : "fail");
    return ok ? 0 : 1;
}
