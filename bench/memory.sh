#!/usr/bin/env bash
# Peak memory: 100 MB templates against their size (targets: plain text
# 1.2x, one action per line 1.6x, four actions per line 3x), and nesting to
# the depth limit of 100,000 with strings and variables at every level.
# DIVOVO_BASELINE, when set, is measured beside.
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
tool=$build/divovo-cli
base=${DIVOVO_BASELINE:-}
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
  for (n = 0; n < size; n += length(l)) printf "%s", l }' > four.tmpl
for f in text:1.2 one:1.6 four:3; do
  name=${f%:*} target=${f#*:}
  bytes=$(stat -c %s "$name.tmpl")
  kib=$(peak "$tool" -t "$name.tmpl")
  line=$(awk -v f="$name" -v b="$bytes" -v k="$kib" -v t="$target" \
    'BEGIN { printf "memory: 100 MB template (%s): peak %.0f MiB, %.2fx its size (target %sx)", f, k/1024, k*1024/b, t }')
  if [ -n "$base" ]; then
    bk=$(peak "$base" -t "$name.tmpl")
    line+=$(awk -v b="$bytes" -v k="$bk" 'BEGIN { printf "; baseline %.0f MiB, %.2fx", k/1024, k*1024/b }')
  fi
  echo "$line"
done

# Depth 100,000: each case runs to the limit (or to its end) and stops there.
printf 'x{{template "tmpl"}}\n' > self.tmpl
printf '{{define "r"}}.{{if .}}{{template "r" (slice . 1)}}{{end}}{{end}}{{template "r" (printf "%%100000s" "")}}\n' > slices.tmpl
awk 'BEGIN { c = sprintf("%700s", ""); printf "{{define \"r\"}}{{$c := \"%s\"}}.{{template \"r\" $c}}{{end}}{{template \"r\"}}\n", c }' > constants.tmpl
awk 'BEGIN { printf "{{define \"r\"}}"; for (i = 0; i < 100; i++) printf "{{$v%d := %d}}", i, i
  printf ".{{template \"r\"}}{{end}}{{template \"r\"}}\n" }' > variables.tmpl
for f in self slices constants variables; do
  out=$("$tool" -t $f.tmpl | wc -c)
  kib=$(peak "$tool" -t $f.tmpl)
  line="memory: depth 100,000 ($f): $out bytes written, peak $((kib / 1024)) MiB"
  if [ -n "$base" ]; then
    bout=$("$base" -t $f.tmpl | wc -c)
    bk=$(peak "$base" -t $f.tmpl)
    line+="; baseline $bout bytes, $((bk / 1024)) MiB"
  fi
  echo "$line"
done
