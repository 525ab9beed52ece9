#!/usr/bin/env bash
# Start-up: whole-process time of rendering a small template, side by side
# with a static C program that writes the same bytes.
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
tool=$build/divovo-cli
floor=$build/bench/startup_floor
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
printf 'Service settings\n  auth: none\n  record: {{.}}\n' > small.tmpl
want=$("$floor")
got=$("$tool" -t small.tmpl)
[ "$got" = "$want" ] || { echo "startup: outputs differ: '$got' vs '$want'" >&2; exit 1; }
runs=${RUNS:-1000}
if command -v hyperfine >/dev/null; then
  hyperfine -N --warmup 50 --runs "$runs" --export-json times.json \
    "$floor" "$tool -t small.tmpl" >/dev/null
  python3 - <<'PY' 2>/dev/null || jq -r '.results[] | "\(.command): \(.mean*1e6) us"' times.json
import json
r = json.load(open("times.json"))["results"]
f, t = r[0]["mean"], r[1]["mean"]
print(f"startup: C floor {f*1e6:.0f} us, divovo-cli {t*1e6:.0f} us, ratio {t/f:.2f}x (target 1.3x)")
PY
else
  # Interleave the two so that machine noise hits both alike.
  tf=0; tt=0
  for ((i = 0; i < runs; i++)); do
    a=$(date +%s%N); "$floor" >/dev/null; b=$(date +%s%N)
    "$tool" -t small.tmpl >/dev/null; c=$(date +%s%N)
    tf=$((tf + b - a)); tt=$((tt + c - b))
  done
  echo "startup: C floor $((tf / runs / 1000)) us, divovo-cli $((tt / runs / 1000)) us," \
       "ratio $(awk "BEGIN{printf \"%.2f\", $tt/$tf}")x (target 1.3x)"
fi
