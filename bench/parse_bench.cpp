// Parse time for generated templates of growing size: text mixed with
// actions of every kind. The cost per byte should stay flat from 1 MB to 10 MB.
// Scanning alone is measured beside it, so that the part of the compiler
// shows as the difference.
#include <benchmark/benchmark.h>

#include <string>

#include "templating/scanner.hpp"
#include "templating/templating.hpp"

namespace {

// Whole lines, as the renderer hands them over, until the text has size bytes.
std::string generate(std::size_t size) {
    static const char* const kPieces[] = {
        "Dear customer, your account summary follows.\n",
        "{{if .ConfigureOAuth}}OAuth is on{{else if eq 1 2}}never{{else}}off{{end}}\n",
        "{{$n := len \"abcdef\"}}{{printf \"%d items, %5.2f%%\" $n 12.5}}\n",
        "{{with $x := .ConfigureOAuth}}{{$x | print | printf \"%q\"}}{{end}}\n",
        "{{/* a comment that spans\n     two lines */}}plain text with }} and { braces\n",
        "  {{- range $i, $e := .Missing}}{{$i}}={{$e}}{{else}}none{{end -}}  \n",
        "{{define \"part\"}}[{{.}}]{{end}}{{template \"part\" (index \"xyz\" 1)}}\n",
        "{{block \"footer\" .}}footer {{html \"<b>\"}} {{js `it's`}} {{urlquery \"a b\"}}{{end}}\n",
        "{{print 0x1F 1e3 'x' -7 1+2i (and true false) (or 0 \"\") (not nil)}}\n",
        "{{slice \"hello\" 1 3}} {{lt 1 2}} {{ge 2.5 1}} {{ne \"a\" \"b\"}}\n",
    };
    std::string text;
    text.reserve(size + 128);
    for (std::size_t i = 0; text.size() < size; ++i) {
        std::string_view piece = kPieces[i % std::size(kPieces)];
        // Later copies of the two named templates are empty, so they do not clash.
        if (i >= std::size(kPieces) && (piece.find("define") != piece.npos || piece.find("block") != piece.npos)) {
            text += "{{define \"part\"}} {{end}}{{template \"part\" 1}}\n";
            continue;
        }
        text += piece;
    }
    return text;
}

void BM_Parse(benchmark::State& state) {
    const std::string text = generate(static_cast<std::size_t>(state.range(0)) << 20);
    if (auto r = templating::parse("tmpl", text); !r.ok()) {
        state.SkipWithError(r.error().message.c_str());
        return;
    }
    for (auto _ : state) {
        auto r = templating::parse("tmpl", text);
        benchmark::DoNotOptimize(r);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

BENCHMARK(BM_Parse)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);

// The items of the same text, taken as the compiler takes them.
void BM_Scan(benchmark::State& state) {
    const std::string text = generate(static_cast<std::size_t>(state.range(0)) << 20);
    templating::Item items[1024];
    for (auto _ : state) {
        templating::Scanner scanner(text);
        for (;;) {
            std::size_t n = scanner.next_items(items, std::size(items));
            auto last = items[n - 1].kind();
            if (last == templating::ItemKind::EndOfInput || last == templating::ItemKind::Error) break;
        }
        benchmark::DoNotOptimize(items);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

BENCHMARK(BM_Scan)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
