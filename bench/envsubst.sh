#!/usr/bin/env bash
# Against envsubst (gettext-base), the substitution command a user might
# reach for instead: one value filled into every line of a 10 MB text.
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
tool=$build/divovo-cli
command -v envsubst >/dev/null || { echo "envsubst: not installed (apt-get install gettext-base)"; exit 0; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
lines=$((10 * 1024 * 1024 / 40))
awk -v n=$lines 'BEGIN { for (i = 0; i < n; i++) print "oauth is {{.ConfigureOAuth}} on this line" }' > t.tmpl
awk -v n=$lines 'BEGIN { for (i = 0; i < n; i++) print "oauth is ${CONFIGUREOAUTH} on this line" }' > t.env
printf 'configureoauth: true\n' > config.yaml
a=$(CONFIGUREOAUTH=true envsubst < t.env | md5sum); b=$("$tool" -t t.tmpl | md5sum)
[ "$a" = "$b" ] || { echo "envsubst: outputs differ" >&2; exit 1; }
if command -v hyperfine >/dev/null; then
  hyperfine -N --warmup 2 --runs "${RUNS:-10}" --export-json times.json \
    "bash -c 'CONFIGUREOAUTH=true envsubst < t.env > /dev/null'" "$tool -t t.tmpl --config config.yaml" >/dev/null
  python3 - <<'PY'
import json
r = json.load(open("times.json"))["results"]
e, t = r[0]["median"], r[1]["median"]
print(f"envsubst: 10 MB, one value per line: envsubst {e*1e3:.0f} ms, divovo-cli {t*1e3:.0f} ms "
      f"(one write per piece: {t/e:.2f}x envsubst's time)")
PY
fi
