#!/usr/bin/env bash
# Start-up: whole-process time of short runs, side by side with a static C
# program that writes the same bytes (target: at most 1.2x), and with the
# baseline binary when DIVOVO_BASELINE names one. Cases: a three-line
# template with a small config.yaml, the same template with no configuration
# file (all eleven candidates looked for), and -h.
#
# Each binary is run from a copy made here: how a file came into the page
# cache (a linker writing through a mapping, say) changes what mapping it at
# every start costs, and a copy sits there as an installed binary does.
# ROUNDS rounds of RUNS runs each; the ratio quoted is the median of the
# rounds' ratios of medians, so that drift of the machine hits both sides.
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
base=${DIVOVO_BASELINE:-}
rounds=${ROUNDS:-10}
runs=${RUNS:-100}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$build/divovo-cli" "$work/divovo-cli"
cp "$build/bench/startup_floor" "$work/floor"
[ -n "$base" ] && cp "$base" "$work/baseline"
mkdir "$work/yaml" "$work/none"
for d in yaml none; do printf 'Service settings\n  auth: none\n  record: {{.}}\n' > "$work/$d/small.tmpl"; done
printf 'configureoauth: true\nname: demo\n' > "$work/yaml/config.yaml"

measure() {  # name dir args...
  local name=$1 dir=$2; shift 2
  cd "$work/$dir"
  local want
  want=$(../divovo-cli "$@"; echo x)
  export STARTUP_TEXT=${want%x}
  [ "$(../floor; echo x)" = "$want" ] || { echo "startup: $name: the floor writes other bytes" >&2; exit 1; }
  local faults_tool faults_floor
  faults_tool=$(/usr/bin/time -f %R ../divovo-cli "$@" 2>&1 >/dev/null | tail -1)
  faults_floor=$(/usr/bin/time -f %R ../floor 2>&1 >/dev/null | tail -1)
  local cmds=("../floor" "../divovo-cli $*")
  [ -n "$base" ] && cmds+=("../baseline $*")
  for ((r = 0; r < rounds; r++)); do
    hyperfine -N --warmup 20 --runs "$runs" --output=/dev/null --export-json "$work/round$r.json" \
      "${cmds[@]}" >/dev/null
  done
  python3 - "$name" "$rounds" "$faults_tool" "$faults_floor" "$work" <<'PY'
import json, statistics, sys
name, rounds, ft, ff, work = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4], sys.argv[5]
meds = [[x["median"] for x in json.load(open(f"{work}/round{r}.json"))["results"]] for r in range(rounds)]
col = lambda i: statistics.median(m[i] for m in meds)
ratio = lambda i, j: statistics.median(m[i] / m[j] for m in meds)
line = (f"startup: {name}: C floor {col(0)*1e6:.0f} us, divovo-cli {col(1)*1e6:.0f} us, "
        f"ratio {ratio(1, 0):.2f}x (target 1.2x); minor faults {ft} vs {ff}")
if len(meds[0]) > 2:
    line += f"; baseline {col(2)*1e6:.0f} us ({ratio(2, 0):.2f}x the floor, divovo-cli {ratio(1, 2):.2f}x it)"
print(line)
PY
}
measure "small config.yaml" yaml -t small.tmpl
measure "no configuration file" none -t small.tmpl
measure "-h" none -h
