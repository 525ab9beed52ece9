// Compiled texts execute without crashing, whatever they compute, and every
// string a run makes is released when it ends.
#include <cstdint>
#include <string_view>

#include "templating/templating.hpp"
#include "tests/unit/values.hpp"

namespace {

struct CountingSink : sys::Sink {
    std::size_t bytes = 0;
    // Drops the text and keeps only its length; the piece that brings the total to 1 << 24 already
    // returns false.
    bool write(std::string_view piece) override {
        bytes += piece.size();
        return bytes < (1u << 24);  // a runaway template stops at 16 MiB
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    auto set = templating::parse("tmpl", text);
    if (!set.ok()) return 0;
    CountingSink sink;
    (void)templating::execute(*set, "tmpl", test_values::record(data[0] & 1), sink);
    return 0;
}
