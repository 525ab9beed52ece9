#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the benchmarks need,
# when they are missing. Safe to run again: it installs nothing twice.
set -euo pipefail

packages=(cmake g++ make pkg-config libgtest-dev libbenchmark-dev nlohmann-json3-dev
          libyaml-dev libtomlplusplus-dev libicu-dev strace)
# The executable's start-up layout: linked by lld in the order that short
# runs, stepped through and run under valgrind, touch (see CMakeLists.txt).
packages+=(lld valgrind python3)
# make bench also compares against these.
[ "${DIVOVO_SETUP_BENCH:-}" = 1 ] && packages+=(hyperfine gettext-base)
extra=()
[ -z "${DIVOVO_SETUP_EXTRA:-}" ] || read -r -a extra <<<"$DIVOVO_SETUP_EXTRA"
packages+=("${extra[@]}")

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "setup: installing ${missing[*]}"
if [ "$(id -u)" -ne 0 ]; then
  echo "setup: these packages are missing and installing them needs root: ${missing[*]}" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}"
