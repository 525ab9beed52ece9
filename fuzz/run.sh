#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each for a bounded time
# (FUZZ_SECONDS, default 60) from its seed corpus in fuzz/corpus/<target>.
# A finding is minimised into fuzz/findings/<target>/, which the test suite
# replays: fix the fault, then commit the finding so that it stays checked.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
build=${FUZZ_BUILD:-$root/build-fuzz}
seconds=${FUZZ_SECONDS:-60}
DIVOVO_SETUP_EXTRA="clang libclang-rt-14-dev" "$root/scripts/setup.sh"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
      -DCMAKE_CXX_COMPILER=clang++ -DDIVOVO_FUZZ=ON -DDIVOVO_TESTS=OFF >/dev/null
cmake --build "$build" -j "${JOBS:-$(nproc)}"
targets=${FUZZ_TARGETS:-$(cd "$build/fuzz" && ls -d *_fuzz)}
jobs=${FUZZ_JOBS:-$(( $(nproc) / 2 ))}

# One target: its corpus grows in the build folder, and so do the raw
# findings; only their minimised forms go to fuzz/findings.
run_one() {
  local t=$1 corpus=$here/corpus/$1 work=$build/corpus-run/$1 raw=$build/findings/$1
  local findings=$here/findings/$1
  mkdir -p "$work" "$raw"
  if "$build/fuzz/$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        -max_len=65536 -artifact_prefix="$raw/" -print_final_stats=1 \
        "$work" $( [ -d "$corpus" ] && echo "$corpus" ) >"$build/$t.log" 2>&1; then
    echo "$t: $(grep -E 'stat::number_of_executed_units|stat::peak_rss_mb' "$build/$t.log" | tr -s ' \n' ' ')"
  else
    mkdir -p "$findings"
    for a in "$raw"/*; do
      [ -f "$a" ] || continue
      # A finding that does not minimise (a timeout, say) is kept as found.
      "$build/fuzz/$t" -minimize_crash=1 -max_total_time=30 -timeout=10 -rss_limit_mb=2048 \
          -exact_artifact_path="$findings/$(basename "$a")" "$a" >>"$build/$t.log" 2>&1 || true
      [ -f "$findings/$(basename "$a")" ] || cp "$a" "$findings/"
      rm -f "$a"
    done
    echo "$t: FAILED, see $build/$t.log and $findings"
    return 1
  fi
}
export -f run_one
export build here seconds
echo "fuzzing $(echo $targets | wc -w) targets for ${seconds}s each, $jobs at a time"
printf '%s\n' $targets | xargs -P "$jobs" -I{} bash -c 'run_one {}'
