#!/usr/bin/env python3
"""Writes the link order that keeps start-up compact.

A short run of the tool touches a few hundred functions and data objects
spread over megabytes of code; each page it touches first costs the kernel a
fault. This runs an unordered build of the tool on a few short runs, maps
every address that the runs touch to the symbol that holds it, and writes
those symbols in the order first touched, one a line: the linker then places
their sections side by side.

Two recorders serve: the first run stepped through natively (startup_trace),
which sees the code exactly as the processor runs it, the set-up of the
kernel's virtual shared object included; and every run under valgrind's
lackey, which also sees the data each instruction reads and writes.

usage: startup_order.py TOOL ORDER_FILE [STARTUP_TRACE]

The order only changes the layout, never what the tool does, so any failure
here leaves what could be found (at worst an empty order: an unordered link).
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

# A recorder that takes longer than this is given up: the order is a help, and
# a build must not hang on it.
TIMEOUT = 300

# glibc picks one variant of a string function by the processor; the one that
# runs here may not be the one of the machine that runs the tool, so all go
# together.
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


def lackey(tool, work):
    """Yields the addresses that the runs touch under lackey, in order; a
    run's exit status does not matter (the command-line error ends with 1)."""
    for i, (where, args) in enumerate(RUNS):
        trace = os.path.join(work, f"lackey{i}")
        subprocess.run(["valgrind", "--tool=lackey", "--trace-mem=yes", f"--log-file={trace}",
                        tool] + args, cwd=os.path.join(work, where),
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=TIMEOUT)
        with open(trace) as lines:
            for line in lines:
                # " S 04d2f0a8,8" or "I  004236e0,2"; valgrind's own lines start with "=="
                if len(line) < 4 or line[0] == "=":
                    continue
                try:
                    yield int(line[3:].split(",", 1)[0], 16)
                except ValueError:
                    continue


def stepped(tracer, tool, work):
    """Yields the addresses of the instructions of the first run, stepped
    through natively."""
    where, args = RUNS[0]
    trace = os.path.join(work, "stepped")
    subprocess.run([tracer, trace, tool] + args, cwd=os.path.join(work, where), check=True,
                   timeout=TIMEOUT)
    with open(trace) as lines:
        for line in lines:
            yield int(line, 16)


def order(addresses, syms):
    starts = [s[0] for s in syms]
    seen, names = set(), []
    for addr in addresses:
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


def recorded(tool, tracer, work):
    """The addresses of both recorders, natively stepped first; a recorder
    that is missing or fails adds nothing."""
    found = []
    if tracer:
        try:
            found += list(stepped(tracer, tool, work))
        except (OSError, ValueError, subprocess.SubprocessError) as e:
            print(f"startup order: stepping through failed ({e})", file=sys.stderr)
    if shutil.which("valgrind"):
        try:
            found += list(lackey(tool, work))
        except (OSError, subprocess.SubprocessError) as e:
            print(f"startup order: lackey failed ({e})", file=sys.stderr)
    else:
        print("startup order: no valgrind, so no data is ordered", file=sys.stderr)
    return found


def main():
    tool, out = os.path.abspath(sys.argv[1]), sys.argv[2]
    tracer = os.path.abspath(sys.argv[3]) if len(sys.argv) > 3 else None
    names = []
    work = tempfile.mkdtemp(prefix="startup-order.")
    try:
        for where in ("yaml", "none"):
            os.mkdir(os.path.join(work, where))
            with open(os.path.join(work, where, "small.tmpl"), "w") as f:
                f.write(TEMPLATE)
        with open(os.path.join(work, "yaml", "config.yaml"), "w") as f:
            f.write(CONFIG)
        names = order(recorded(tool, tracer, work), symbols(tool))
    except (OSError, subprocess.SubprocessError) as e:
        print(f"startup order: {e}; linking unordered", file=sys.stderr)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    with open(out + ".new", "w") as f:
        f.write("".join(n + "\n" for n in names))
    os.replace(out + ".new", out)


if __name__ == "__main__":
    main()
