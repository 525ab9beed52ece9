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
targets=${FUZZ_TARGETS:-$(cd "$build/fuzz" && ls -d *_fuzz)}
jobs=${FUZZ_JOBS:-$(( $(nproc) / 2 ))}

# One target: its corpus grows in the build folder, findings go to fuzz/findings.
run_one() {
  local t=$1 corpus=$here/corpus/$1 work=$build/corpus-run/$1 findings=$here/findings/$1
  mkdir -p "$work" "$findings"
  if "$build/fuzz/$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        -max_len=65536 -artifact_prefix="$findings/" -print_final_stats=1 \
        "$work" $( [ -d "$corpus" ] && echo "$corpus" ) >"$build/$t.log" 2>&1; then
    echo "$t: $(grep -E 'stat::number_of_executed_units|stat::peak_rss_mb' "$build/$t.log" | tr -s ' \n' ' ')"
  else
    echo "$t: FAILED, see $build/$t.log and $findings"
    return 1
  fi
}
export -f run_one
export build here seconds
echo "fuzzing $(echo $targets | wc -w) targets for ${seconds}s each, $jobs at a time"
printf '%s\n' $targets | xargs -P "$jobs" -I{} bash -c 'run_one {}'
