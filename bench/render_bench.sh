#!/usr/bin/env bash
# Rendering: whole-process time of LINES lines of PER "x{{1}}" each (100 x
# 1,000 by default: 200,001 write requests) written to /dev/null, side by
# side with a static C program making the same write requests (target: at
# most 1.3x), and with the baseline binary when DIVOVO_BASELINE names one.
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
tool=$build/divovo-cli
floor=$build/bench/render_floor
base=${DIVOVO_BASELINE:-}
lines=${LINES:-100}
per=${PER:-1000}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

awk -v n="$lines" -v m="$per" 'BEGIN { for (i = 0; i < n; i++) { for (j = 0; j < m; j++) printf "x{{1}}"; printf "\n" } }' > many.tmpl
"$floor" "$lines" "$per" > want.out
"$tool" -t many.tmpl > got.out
cmp -s want.out got.out || { echo "render: outputs differ" >&2; exit 1; }
want_writes=$(strace -f -c -e trace=write "$floor" "$lines" "$per" 2>&1 >/dev/null | awk '$NF == "write" {print $4}')
got_writes=$(strace -f -c -e trace=write "$tool" -t many.tmpl 2>&1 >/dev/null | awk '$NF == "write" {print $4}')
[ "$want_writes" = "$got_writes" ] || { echo "render: $got_writes writes, the floor makes $want_writes" >&2; exit 1; }

runs=${RUNS:-30}
cmds=("$floor $lines $per" "$tool -t many.tmpl")
[ -n "$base" ] && cmds+=("$base -t many.tmpl")
hyperfine -N --warmup 3 --runs "$runs" --output=/dev/null --export-json times.json "${cmds[@]}" >/dev/null
python3 - "$got_writes" <<'PY'
import json, sys
r = [x["median"] for x in json.load(open("times.json"))["results"]]
line = f"render: {sys.argv[1]} writes to /dev/null: C floor {r[0]*1e3:.1f} ms, divovo-cli {r[1]*1e3:.1f} ms, ratio {r[1]/r[0]:.2f}x (target 1.3x)"
if len(r) > 2:
    line += f"; baseline {r[2]*1e3:.1f} ms ({r[2]/r[0]:.2f}x)"
print(line)
PY
