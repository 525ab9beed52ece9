#!/usr/bin/env bash
# The configuration readers on large files, each side by side in one run with
# its format's library alone: median time and peak memory of the whole
# process, and peak memory against the file's size. (Start-up with a small
# YAML file is bench/startup.sh's.)
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
tool=$build/divovo-cli
runs=${RUNS:-5}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
printf '{{.ConfigureOAuth}}\n' > t.tmpl

python3 - <<'PY'
import random
random.seed(1)
def write(name, target, piece, head="", tail=""):
    with open(name, "w") as f:
        f.write(head)
        n, i = len(head), 0
        while n < target:
            s = piece(i)
            f.write(s)
            n += len(s)
            i += 1
        f.write(tail)
mb = 1 << 20
write("data.json", 20 * mb,
      lambda i: ("," if i else "") + '{"id": %d, "name": "item %d", "tags": ["a", "b"], "price": %d.5, "ok": true}\n' % (i, i, i % 1000),
      '{"configureoauth": true, "items": [\n', "]}\n")
write("data.yaml", 10 * mb,
      lambda i: "item%d:\n  name: entry %d\n  tags: [a, b, %d]\n  nested:\n    on: yes\n    size: %d\n" % (i, i, i, i % 97),
      "configureoauth: true\n")
write("data.toml", 10 * mb,
      lambda i: '[[items]]\nid = %d\nname = "item %d"\ntags = ["a", "b"]\nprice = %d.5\n\n' % (i, i, i % 1000),
      "configureoauth = true\n\n")
write("data.properties", 18 * mb,
      lambda i: "section%d.group.key%d = value %d\n" % (i % 500, i, i),
      "configureoauth = true\n")
PY

peak() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -1; }
median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
# Median wall time in ms and peak KiB of a command over $runs runs.
measure() {
  local t=() m=()
  for ((i = 0; i < runs; i++)); do
    local s e
    s=$(date +%s%N); "$@" >/dev/null 2>&1 || true; e=$(date +%s%N)
    t+=($(( (e - s) / 1000000 )))
    m+=($(peak "$@"))
  done
  echo "$(printf '%s\n' "${t[@]}" | median) $(printf '%s\n' "${m[@]}" | median)"
}
compare() {  # label file library-command...
  local label=$1 file=$2; shift 2
  [ "$("$tool" --config "$file" -t t.tmpl)" = true ] || { echo "$label: the tool did not read $file" >&2; exit 1; }
  read -r tt tm < <(measure "$tool" --config "$file" -t t.tmpl)
  read -r lt lm < <(measure "$@")
  local size=$(stat -c %s "$file")
  awk -v l="$label" -v tt="$tt" -v tm="$tm" -v lt="$lt" -v lm="$lm" -v b="$size" 'BEGIN {
    printf "%s: divovo-cli %d ms, peak %.0f MiB (%.2fx the file); library alone %d ms, peak %.0f MiB; time %.2fx\n",
      l, tt, tm / 1024, tm * 1024 / b, lt, lm / 1024, (lt > 0 ? tt / lt : 0) }'
}
compare "JSON 20 MB" data.json "$build/bench/json_alone" data.json
compare "YAML 10 MB" data.yaml "$build/bench/yaml_alone" data.yaml
compare "TOML 10 MB" data.toml "$build/bench/toml_alone" data.toml
read -r pt pm < <(measure "$tool" --config data.properties -t t.tmpl)
awk -v t="$pt" -v m="$pm" -v b="$(stat -c %s data.properties)" 'BEGIN {
  printf ".properties 18 MB: divovo-cli %d ms, peak %.0f MiB (%.2fx the file)\n", t, m / 1024, m * 1024 / b }'

