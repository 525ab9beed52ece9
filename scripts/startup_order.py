#!/usr/bin/env python3
"""Writes the link order that keeps start-up compact.

A short run of the tool touches a few hundred functions and data objects
spread over megabytes of code; each page it touches first costs the kernel a
fault. This runs an unordered build of the tool on a few short runs under
valgrind's lackey, maps every address that the runs touch to the symbol that
holds it, and writes those symbols in the order first touched, one a line: the
linker then places their sections side by side.

usage: startup_order.py TOOL ORDER_FILE

The order only changes the layout, never what the tool does, so any failure
here leaves an empty order and the link goes on unordered.
"""
import bisect
import os
import re
import shutil
import subprocess
import sys
import tempfile

# The runs, in order of how much their start-up matters: a small YAML file with
# a small template, the same without any file (every candidate is looked for),
# help, and a command-line error.
RUNS = [
    ("yaml", ["-t", "small.tmpl"]),
    ("none", ["-t", "small.tmpl"]),
    ("none", ["-h"]),
    ("none", ["--bogus"]),
]
TEMPLATE = "Service settings\n  auth: none\n  record: {{.}}\n"
CONFIG = "configureoauth: true\nname: demo\n"

# glibc picks one variant of a string function by the processor; the one that
# valgrind's processor gets may not be the real one, so all go together.
VARIANT = re.compile(r"^(__[a-z0-9]+?)_(sse2|ssse3|sse4_1|sse4_2|sse42|avx|avx2|evex|avx512)")


def symbols(tool):
    """(start, size, name) of each symbol, by address. A symbol without a
    size (the start-up files' own) reaches to the next one."""
    out = subprocess.run(["nm", "-S", "--defined-only", tool], check=True,
                         capture_output=True, text=True).stdout
    syms = []
    for line in out.splitlines():
        f = line.split()
        if len(f) == 4:
            syms.append((int(f[0], 16), int(f[1], 16), f[3]))
        elif len(f) == 3:
            syms.append((int(f[0], 16), None, f[2]))
    syms.sort(key=lambda s: s[0])
    sized = []
    for i, (start, size, name) in enumerate(syms):
        if size is None:
            size = syms[i + 1][0] - start if i + 1 < len(syms) else 0
        if size > 0:
            sized.append((start, size, name))
    return sized


def touched(tool, work):
    """Yields the addresses that the runs touch, in order; a run's exit status
    does not matter (the command-line error ends with 1)."""
    for i, (where, args) in enumerate(RUNS):
        trace = os.path.join(work, f"trace{i}")
        subprocess.run(["valgrind", "--tool=lackey", "--trace-mem=yes", f"--log-file={trace}",
                        tool] + args, cwd=os.path.join(work, where),
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        with open(trace) as lines:
            for line in lines:
                # " S 04d2f0a8,8" or "I  004236e0,2"; valgrind's own lines start with "=="
                if len(line) < 4 or line[0] == "=":
                    continue
                try:
                    yield int(line[3:].split(",", 1)[0], 16)
                except ValueError:
                    continue


def order(tool, work):
    syms = symbols(tool)
    starts = [s[0] for s in syms]
    seen, names = set(), []
    for addr in touched(tool, work):
        i = bisect.bisect_right(starts, addr) - 1
        if i < 0:
            continue
        start, size, name = syms[i]
        if addr < start + size and name not in seen:
            seen.add(name)
            names.append(name)
    bases = {m.group(1) + "_" for m in map(VARIANT.match, names) if m}
    for _, _, name in syms:
        m = VARIANT.match(name)
        if m and m.group(1) + "_" in bases and name not in seen:
            seen.add(name)
            names.append(name)
    return names


def main():
    tool, out = sys.argv[1], sys.argv[2]
    names = []
    if shutil.which("valgrind") and shutil.which("nm"):
        work = tempfile.mkdtemp(prefix="startup-order.")
        try:
            for where in ("yaml", "none"):
                os.mkdir(os.path.join(work, where))
                with open(os.path.join(work, where, "small.tmpl"), "w") as f:
                    f.write(TEMPLATE)
            with open(os.path.join(work, "yaml", "config.yaml"), "w") as f:
                f.write(CONFIG)
            names = order(os.path.abspath(tool), work)
        except (OSError, subprocess.CalledProcessError) as e:
            print(f"startup order: {e}; linking unordered", file=sys.stderr)
            names = []
        finally:
            shutil.rmtree(work, ignore_errors=True)
    else:
        print("startup order: valgrind or nm missing; linking unordered", file=sys.stderr)
    with open(out + ".new", "w") as f:
        f.write("".join(n + "\n" for n in names))
    os.replace(out + ".new", out)


if __name__ == "__main__":
    main()
