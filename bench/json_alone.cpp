// nlohmann-json's event parser alone over a file, every event accepted and
// dropped: the floor for the JSON reader.
#include <string>

#include <nlohmann/json.hpp>

#include "alone.hpp"

// sax_parse calls one of these handlers for each token, and a true result lets it go on, so no
// document tree is built. A syntax error reaches parse_error, whose false becomes the result of
// sax_parse and makes run_alone print "fail" and return 1.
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
    return run_alone(argc, argv, [](const std::string& bytes) {
        Drop drop;
        // The last argument asks for strict parsing: anything but white space after the first
        // complete value is an error.
        return nlohmann::json::sax_parse(bytes.begin(), bytes.end(), &drop, nlohmann::json::input_format_t::json,
                                         true);
    });
}
