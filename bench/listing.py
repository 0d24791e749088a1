"""Listing benchmark: the peak memory of redtool's reading commands on a
library of a million members.

The library holds 1,000,000 empty stored members, each under a name of its
own (M0000000.DAT on), 41 MB in all: what a collection of many small files
comes to. redtool reads it a record at a time, so every command should stay
within what plain `list` needs; `list --json` writes its document as it goes.
Each command runs once under /usr/bin/time, its output thrown away, and the
peak resident memory and wall time are printed, then the ratio of each
command's peak to plain list's.

The library lives in <host build>/bench/listing and is made once.
"""
import os
import subprocess
import sys
import time

import paths
import redlib

BIN = os.environ["TARVEX_BENCH_BIN"]
WORK = os.path.join(BIN, "bench", "listing")
REDTOOL = paths.REDTOOL
MEMBERS = 1000000
LIMIT = 300


def library():
    path = os.path.join(WORK, "MILLION.RED")
    if os.path.exists(path):
        return path
    os.makedirs(WORK, exist_ok=True)
    print("making %s (%d members)" % (path, MEMBERS), flush=True)
    with open(path + ".part", "wb") as f:
        for start in range(0, MEMBERS, 10000):
            f.write(b"".join(redlib.record("M%07d.DAT" % i, 0, 0) for i in range(start, start + 10000)))
    os.rename(path + ".part", path)
    return path


def measure(args):
    """Peak resident memory (KiB) and wall seconds of one run; None when it
    fails or runs past LIMIT seconds (an older redtool, for a comparison)."""
    started = time.monotonic()
    try:
        run = subprocess.run(["/usr/bin/time", "-f", "%M", REDTOOL, *args], stdout=subprocess.DEVNULL,
                             stderr=subprocess.PIPE, text=True, timeout=LIMIT)
    except subprocess.TimeoutExpired:
        return None, "did not end within %d s" % LIMIT
    seconds = time.monotonic() - started
    if run.returncode != 0:
        return None, "failed: " + run.stderr.strip().splitlines()[0]
    return int(run.stderr.strip().splitlines()[-1]), "%.1f s" % seconds


def main():
    red = library()
    commands = [["list", red], ["list", "--json", red], ["list", "--json", "--checksums", red],
                ["test", red], ["extract", "-O", red]]
    peaks = {}
    for args in commands:
        shown = " ".join(args[:-1])
        peak, how = measure(args)
        if peak is None:
            print("peak memory, redtool %s of %d members: not measured, %s" % (shown, MEMBERS, how))
            continue
        peaks[shown] = peak
        print("peak memory, redtool %s of %d members: %d KiB max RSS, %s" % (shown, MEMBERS, peak, how))
    plain = peaks.get("list")
    for shown, peak in peaks.items():
        if shown != "list" and plain:
            print("%s peak memory ratio to plain list: %.2f (%+.1f bytes a member)"
                  % (shown, peak / plain, (peak - plain) * 1024 / MEMBERS))


if __name__ == "__main__":
    main()
