// Parsed texts execute without crashing, whatever they compute.
#include <cstdint>
#include <string_view>

#include "template/template.hpp"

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
    // Without a first byte, data[0] could not be read and size - 1 would wrap around.
    if (size == 0) return 0;
    bool field = data[0] & 1;
    std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    auto set = tpl::parse("tmpl", text);
    if (!set.ok()) return 0;
    CountingSink sink;
    auto rec = printing::Value::record({"cmd.divovoConfig", "ConfigureOAuth", field});
    (void)tpl::execute(*set, "tmpl", rec, sink);
    return 0;
}
