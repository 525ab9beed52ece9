// nlohmann-json's event parser alone over a file, every event accepted and
// dropped: the floor for the JSON reader.
#include <cstdio>
#include <string>

#include <nlohmann/json.hpp>

struct Drop : nlohmann::json_sax<nlohmann::json> {
    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool string(string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }
    bool start_object(std::size_t) override { return true; }
    bool key(string_t&) override { return true; }
    bool end_object() override { return true; }
    bool start_array(std::size_t) override { return true; }
    bool end_array() override { return true; }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }
};

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    std::string bytes;
    if (std::FILE* f = std::fopen(argv[1], "rb")) {
        char chunk[65536];
        for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;) bytes.append(chunk, n);
        std::fclose(f);
    }
    Drop drop;
    bool ok = nlohmann::json::sax_parse(bytes.begin(), bytes.end(), &drop, nlohmann::json::input_format_t::json, true);
    std::puts(ok ? "ok" : "fail");
    return ok ? 0 : 1;
}
