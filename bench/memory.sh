#!/usr/bin/env bash
# Peak memory of a 100 MB template, mostly text and dense with actions,
# against its size (target: below 3x).
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
tool=$build/divovo-cli
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
size=$((100 * 1024 * 1024))
peak() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -1; }
awk -v size="$size" 'BEGIN { l = "plain text of a large template that is mostly prose, with nothing to fill\n"
  for (n = 0; n < size; n += length(l)) printf "%s", l }' > text.tmpl
awk -v size="$size" 'BEGIN { l = "a line with an action {{.ConfigureOAuth}} and some words around it\n"
  for (n = 0; n < size; n += length(l)) printf "%s", l }' > one.tmpl
awk -v size="$size" 'BEGIN { l = "x {{.ConfigureOAuth}} {{if .}}y{{else}}n{{end}} {{printf \"%d\" 42}}\n"
  for (n = 0; n < size; n += length(l)) printf "%s", l }' > dense.tmpl
for f in text one dense; do
  bytes=$(stat -c %s $f.tmpl)
  kib=$(peak "$tool" -t $f.tmpl)
  awk -v f=$f -v b="$bytes" -v k="$kib" 'BEGIN { printf "memory: 100 MB template (%s): peak %.0f MiB, %.2fx its size (target 3x)\n", f, k/1024, k*1024/b }'
done
