#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each for a bounded time
# (FUZZ_SECONDS, default 60) from its seed corpus in fuzz/corpus/<target>.
# Findings land in fuzz/findings/<target>/.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
build=${FUZZ_BUILD:-$root/build-fuzz}
seconds=${FUZZ_SECONDS:-60}
DIVOVO_SETUP_EXTRA="clang libclang-rt-14-dev" "$root/scripts/setup.sh"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
      -DCMAKE_CXX_COMPILER=clang++ -DDIVOVO_FUZZ=ON -DDIVOVO_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)"
targets=${FUZZ_TARGETS:-$(cd "$build/fuzz" && ls)}
status=0
for t in $targets; do
  corpus=$here/corpus/$t
  work=$build/corpus-run/$t
  findings=$here/findings/$t
  mkdir -p "$work" "$findings"
  echo "== $t (${seconds}s)"
  if ! "$build/fuzz/$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        -max_len=65536 -artifact_prefix="$findings/" -print_final_stats=1 \
        "$work" $( [ -d "$corpus" ] && echo "$corpus" ) 2>"$build/$t.log"; then
    status=1
    tail -30 "$build/$t.log"
  else
    grep -E 'stat::number_of_executed_units|stat::peak_rss_mb' "$build/$t.log" | tr '\n' ' '; echo
  fi
done
exit $status
