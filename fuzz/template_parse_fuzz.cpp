// Any text either compiles or fails with an error text of the usual shape.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "templating/templating.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto r = templating::parse("tmpl", text);
    if (!r.ok() && !r.error().out_of_memory && r.error().message.rfind("template: tmpl:", 0) != 0) std::abort();
    return 0;
}
