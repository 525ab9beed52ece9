#!/usr/bin/env bash
# Rendering: whole-process time of a generated template of LINES actions
# (100,000 by default) written to /dev/null, side by side with a static C
# program making the same write requests; then the peak memory of the
# 100,001-fold self-invocation.
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
tool=$build/divovo-cli
floor=$build/bench/render_floor
lines=${LINES:-100000}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# One action per line, cycling through four kinds.
awk -v n="$lines" 'BEGIN {
  split("{{.ConfigureOAuth}}|{{.}}|{{len \"abc\"}}|{{print 7}}", a, "|")
  for (i = 0; i < n; i++) printf "item %s\n", a[i % 4 + 1]
}' > many.tmpl
# The same text, stopped by its first action: start-up, reading and parsing
# only, so that the difference is the time of execution itself.
{ printf '{{.Stop}}'; cat many.tmpl; } > parse_only.tmpl
"$floor" "$lines" > want.out
"$tool" -t many.tmpl > got.out
cmp -s want.out got.out || { echo "render: outputs differ" >&2; exit 1; }
"$floor" "$lines" > /dev/null
want_writes=$(strace -f -c -e trace=write "$floor" "$lines" 2>&1 >/dev/null | awk '$NF == "write" {print $4}')
got_writes=$(strace -f -c -e trace=write "$tool" -t many.tmpl 2>&1 >/dev/null | awk '$NF == "write" {print $4}')
[ "$want_writes" = "$got_writes" ] || { echo "render: $got_writes writes, the floor makes $want_writes" >&2; exit 1; }

runs=${RUNS:-30}
if command -v hyperfine >/dev/null; then
  hyperfine -N --warmup 3 --runs "$runs" --output=/dev/null --export-json times.json \
    "$floor $lines" "$tool -t many.tmpl" "$tool -t parse_only.tmpl" >/dev/null
  python3 - "$lines" "$got_writes" <<'PY'
import json, sys
r = json.load(open("times.json"))["results"]
f, t, p = (x["median"] for x in r)
print(f"render: {sys.argv[1]} actions, {sys.argv[2]} writes to /dev/null: C floor {f*1e3:.1f} ms, "
      f"divovo-cli {t*1e3:.1f} ms, ratio {t/f:.2f}x (target 2x)")
print(f"render: of which start-up, reading and parsing {p*1e3:.1f} ms; execution {(t-p)*1e3:.1f} ms, "
      f"ratio {(t-p)/f:.2f}x to the floor")
PY
else
  tf=0; tt=0; tp=0
  for ((i = 0; i < runs; i++)); do
    a=$(date +%s%N); "$floor" "$lines" >/dev/null; b=$(date +%s%N)
    "$tool" -t many.tmpl >/dev/null; c=$(date +%s%N)
    "$tool" -t parse_only.tmpl >/dev/null; d=$(date +%s%N)
    tf=$((tf + b - a)); tt=$((tt + c - b)); tp=$((tp + d - c))
  done
  echo "render: $lines actions to /dev/null: C floor $((tf / runs / 1000000)) ms," \
       "divovo-cli $((tt / runs / 1000000)) ms, ratio $(awk "BEGIN{printf \"%.2f\", $tt/$tf}")x (target 2x)"
  echo "render: of which start-up, reading and parsing $((tp / runs / 1000000)) ms;" \
       "execution ratio $(awk "BEGIN{printf \"%.2f\", ($tt-$tp)/$tf}")x to the floor"
fi

# Depth: "x" written at the depths 0 to 100,000, then the limit stops it.
printf 'x{{template "tmpl"}}\n' > deep.tmpl
size=$("$tool" -t deep.tmpl | wc -c)
[ "$size" -eq 100001 ] || { echo "render: deep recursion wrote $size bytes" >&2; exit 1; }
rss=$(/usr/bin/time -f '%M' "$tool" -t deep.tmpl 2>&1 >/dev/null | tail -1)
echo "render: depth 100,000: $size bytes written, peak RSS $((rss / 1024)) MiB ($rss KiB; target below 64 MiB)"
