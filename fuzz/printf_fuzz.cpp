// The format language never fails: any format with any operands gives a text.
#include <cstdint>
#include <complex>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "printing/printing.hpp"
#include "tests/unit/values.hpp"

// Decodes the input into at most eight operands and a format, then runs all three printing calls
// on them; only sprintf uses the format. A zero selector byte ends the operands early.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // First bytes choose the operands, the rest is the format.
    std::vector<printing::Value> args;
    // Operands point into these deques, whose elements stay put when more are appended; a growing
    // vector would move them.
    std::deque<printing::Text> texts;
    std::deque<std::complex<double>> complexes;
    std::size_t i = 0;
    while (i < size && data[i] != 0 && args.size() < 8) {
        std::uint8_t k = data[i++];
        std::int64_t n = 0;
        // With fewer than 8 bytes left, n stays 0 and nothing past the end is read.
        if (i + 8 <= size) std::memcpy(&n, data + i, 8);
        double d;
        std::memcpy(&d, &n, 8);
        switch (k % 8) {
            case 0: args.push_back(printing::Value::absent()); break;
            case 1: args.push_back(printing::Value::boolean(n & 1)); break;
            case 2: args.push_back(printing::Value::integer(n)); break;
            case 3: args.push_back(printing::Value::byte(static_cast<std::uint8_t>(n))); break;
            case 4: args.push_back(printing::Value::floating(d)); break;
            case 5: args.push_back(printing::Value::complex(&complexes.emplace_back(d, -d))); break;
            case 6:
                // Views the input directly, and is shorter than 8 bytes near its end.
                texts.push_back({std::string_view(reinterpret_cast<const char*>(data + i), std::min<std::size_t>(size - i, 8))});
                args.push_back(printing::Value::string(&texts.back()));
                break;
            default: args.push_back(test_values::record(n & 1)); break;
        }
        // May step past the end: with 5 bytes, the first operand moves i from 1 to 9, and the
        // clamping below then yields an empty format.
        i += 8;
    }
    // Skips the zero that ended the operands, or whatever byte follows the eighth one.
    if (i < size) ++i;
    std::string_view format(reinterpret_cast<const char*>(data) + std::min(i, size), size - std::min(i, size));
    (void)printing::sprintf(format, args);
    (void)printing::sprint(args);
    (void)printing::sprintln(args);
    return 0;
}
