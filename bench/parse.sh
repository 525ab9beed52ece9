#!/usr/bin/env bash
# Reading and parsing: whole-process time of a 10 MB template of mixed text
# and actions whose first action stops execution, side by side with the
# binary of commit d4bf8a0 (target: at least 4x faster). DIVOVO_BASELINE
# names that binary; without it the script builds it from git.
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
tool=$build/divovo-cli
base=${DIVOVO_BASELINE:-}
if [ -z "$base" ]; then
  base=$build/baseline-d4bf8a0/divovo-cli
  if [ ! -x "$base" ]; then
    src=$build/baseline-d4bf8a0-src
    rm -rf "$src" && mkdir -p "$src"
    git -C "$here/.." archive d4bf8a0 | tar -x -C "$src"
    cmake -S "$src" -B "$build/baseline-d4bf8a0" -DCMAKE_BUILD_TYPE=Release -DDIVOVO_TESTS=OFF >/dev/null
    cmake --build "$build/baseline-d4bf8a0" -j "$(nproc)" --target divovo-cli >/dev/null
  fi
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
python3 - 10 > mixed.tmpl <<'PY'
import sys
pieces = [
    "Dear customer, your account summary follows.\n",
    "{{if .ConfigureOAuth}}OAuth is on{{else if eq 1 2}}never{{else}}off{{end}}\n",
    "{{$n := len \"abcdef\"}}{{printf \"%d items, %5.2f%%\" $n 12.5}}\n",
    "{{with $x := .ConfigureOAuth}}{{$x | print | printf \"%q\"}}{{end}}\n",
    "{{/* a comment that spans\n     two lines */}}plain text with }} and { braces\n",
    "  {{- range $i, $e := .Missing}}{{$i}}={{$e}}{{else}}none{{end -}}  \n",
    "{{print 0x1F 1e3 'x' -7 1+2i (and true false) (or 0 \"\") (not nil)}}\n",
    "{{slice \"hello\" 1 3}} {{lt 1 2}} {{ge 2.5 1}} {{ne \"a\" \"b\"}} {{html \"<b>\"}} {{urlquery \"a b\"}}\n",
]
size = int(sys.argv[1]) << 20
out, n, i = ["{{.Stop}}"], 0, 0
while n < size:
    out.append(pieces[i % len(pieces)]); n += len(out[-1]); i += 1
sys.stdout.write("".join(out))
PY
[ -z "$("$tool" -t mixed.tmpl)" ] || { echo "parse: the first action did not stop execution" >&2; exit 1; }
hyperfine -N --warmup 2 --runs "${RUNS:-15}" --export-json times.json "$base -t mixed.tmpl" "$tool -t mixed.tmpl" >/dev/null
python3 - <<'PY'
import json
b, t = (x["median"] for x in json.load(open("times.json"))["results"])
print(f"parse: read and parse 10 MB of mixed text: d4bf8a0 {b*1e3:.1f} ms, divovo-cli {t*1e3:.1f} ms, {b/t:.1f}x faster (target 4x)")
PY
