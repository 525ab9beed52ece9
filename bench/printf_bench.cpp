// printf against the C library's snprintf of the equivalent C format, one
// pair per directive kind; the figure to watch is the ratio within a pair.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "printing/printing.hpp"

namespace {

using printing::Value;

const printing::Text kName{"configureoauth"};
const printing::Text kTool{"divovo"};

void run_ours(benchmark::State& state, const char* format, std::vector<Value> args) {
    for (auto _ : state) {
        std::string s = printing::sprintf(format, args);
        benchmark::DoNotOptimize(s.data());
    }
}

template <class... A>
void run_c(benchmark::State& state, const char* format, A... a) {
    // Hidden from the compiler, which would otherwise turn "%s" into a copy.
    const char* volatile opaque = format;
    for (auto _ : state) {
        char buf[64];
        int n = std::snprintf(buf, sizeof buf, opaque, a...);
        std::string s(buf, static_cast<std::size_t>(n));  // ours returns a string too
        benchmark::DoNotOptimize(s.data());
    }
}

void BM_Int_Ours(benchmark::State& s) { run_ours(s, "%d", {Value::integer(-1234567)}); }
void BM_Int_C(benchmark::State& s) { run_c(s, "%d", -1234567); }
void BM_String_Ours(benchmark::State& s) { run_ours(s, "%s", {Value::string(&kName)}); }
void BM_String_C(benchmark::State& s) { run_c(s, "%s", "configureoauth"); }
void BM_Fixed_Ours(benchmark::State& s) { run_ours(s, "%5.2f", {Value::floating(3.14159)}); }
void BM_Fixed_C(benchmark::State& s) { run_c(s, "%5.2f", 3.14159); }
// %v is the shortest round-trip form; %.17g is C's nearest equivalent.
void BM_Shortest_Ours(benchmark::State& s) { run_ours(s, "%v", {Value::floating(0.1 + 0.2)}); }
void BM_Shortest_C(benchmark::State& s) { run_c(s, "%.17g", 0.1 + 0.2); }
void BM_Mixed_Ours(benchmark::State& s) {
    run_ours(s, "id=%d name=%s ratio=%5.2f", {Value::integer(42), Value::string(&kTool), Value::floating(2.5)});
}
void BM_Mixed_C(benchmark::State& s) { run_c(s, "id=%d name=%s ratio=%5.2f", 42, "divovo", 2.5); }

BENCHMARK(BM_Int_Ours);
BENCHMARK(BM_Int_C);
BENCHMARK(BM_String_Ours);
BENCHMARK(BM_String_C);
BENCHMARK(BM_Fixed_Ours);
BENCHMARK(BM_Fixed_C);
BENCHMARK(BM_Shortest_Ours);
BENCHMARK(BM_Shortest_C);
BENCHMARK(BM_Mixed_Ours);
BENCHMARK(BM_Mixed_C);

}  // namespace

BENCHMARK_MAIN();
