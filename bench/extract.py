"""Extract benchmark: a library of many small members, written out on one
worker and on eight.

The library holds 100,000 members of 200 to 4,000 bytes each (their sizes
and bytes from a fixed seed, so every run makes the same one; about 210 MB),
packed by `redtool create --fast`: what an archivist's collection of small
files comes to, where the work per member (its record, its file, its date,
its name) outweighs the decoding. Each run is `redtool extract -q -j N` into
a fresh folder of a tmpfs (/dev/shm when there is one), so that the disk
does not set the pace; the folder is removed after the run, outside the time.

The -j 1 and -j 8 runs alternate (5 rounds by default: scripts/bench extract
[ROUNDS], after one round that is not counted), so that a change in the
machine's load falls on both alike; the medians are printed, then
`small-member extract, 100000 members: -j 1 S1 s, -j 8 S8 s, speed-up S1/S8: X`.

Beside the ratio, our side's instructions (valgrind --tool=cachegrind
--cache-sim=no), which do not move with the machine's load: under valgrind
the full library takes minutes, so they are counted on its first 10,000
members (the same generator, its own library), at -j 1 and -j 8, and printed
per member. They count redtool's own instructions and the C library's, not
the kernel's.

TARVEX_REDTOOL names another redtool to measure (an older build, say). The
libraries live in <host build>/bench/extract and are made once.
"""
import os
import random
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

import paths

BIN = os.environ["TARVEX_BENCH_BIN"]
WORK = os.path.join(BIN, "bench", "extract")
REDTOOL = paths.REDTOOL
MEMBERS = 100000
COUNTED_MEMBERS = 10000
SMALLEST, LARGEST = 200, 4000
JOBS = (1, 8)


def member_bytes(rng, size):
    """Bytes of the kind small files hold: text-like runs with some noise, so
    that members are compressed rather than stored."""
    words = [b"the", b"member", b"file", b"data", b"record", b"of", b"and", b"library", b"\r\n"]
    out = bytearray()
    while len(out) < size:
        if rng.random() < 0.2:
            out += rng.randbytes(rng.randint(1, 24))
        else:
            out += rng.choice(words) + b" "
    return bytes(out[:size])


def library(members):
    """The library of `members` members, made once."""
    path = os.path.join(WORK, "SMALL%d.RED" % members)
    if os.path.exists(path):
        return path
    os.makedirs(WORK, exist_ok=True)
    print("making %s (%d members)" % (path, members), flush=True)
    rng = random.Random(27)
    with tempfile.TemporaryDirectory(dir=WORK) as files:
        for i in range(members):
            with open(os.path.join(files, "F%07d.DAT" % i), "wb") as f:
                f.write(member_bytes(rng, rng.randint(SMALLEST, LARGEST)))
        subprocess.run([REDTOOL, "create", "-q", "--fast", "-o", path + ".part", files], check=True)
    os.rename(path + ".part", path)
    return path


def scratch_parent():
    return "/dev/shm" if os.path.isdir("/dev/shm") and os.access("/dev/shm", os.W_OK) else None


def extract(red, jobs):
    """Wall seconds of one extraction into a fresh tmpfs folder."""
    into = tempfile.mkdtemp(prefix="redtool-bench-extract-", dir=scratch_parent())
    try:
        started = time.monotonic()
        subprocess.run([REDTOOL, "extract", "-q", "-j", str(jobs), "-d", into, red], check=True)
        return time.monotonic() - started
    finally:
        shutil.rmtree(into)


def instructions(red, jobs):
    """Instructions of one extraction, counted by cachegrind (not time)."""
    into = tempfile.mkdtemp(prefix="redtool-bench-extract-", dir=scratch_parent())
    try:
        run = subprocess.run(["valgrind", "--tool=cachegrind", "--cache-sim=no",
                              "--cachegrind-out-file=/dev/null", REDTOOL, "extract", "-q", "-j",
                              str(jobs), "-d", into, red], check=True, capture_output=True, text=True)
        refs = re.search(r"I\s+refs:\s+([0-9,]+)", run.stderr)
        return int(refs.group(1).replace(",", ""))
    finally:
        shutil.rmtree(into)


def main():
    rounds = int(sys.argv[1]) if len(sys.argv) > 1 else 5
    red = library(MEMBERS)
    counted = library(COUNTED_MEMBERS)
    print("redtool: %s; library: %s, %d members, %d bytes" % (REDTOOL, red, MEMBERS, os.path.getsize(red)))
    times = {jobs: [] for jobs in JOBS}
    for round_ in range(rounds + 1):
        for jobs in JOBS:
            seconds = extract(red, jobs)
            if round_ > 0:
                times[jobs].append(seconds)
        if round_ > 0:
            print("round %d: %s" % (round_, ", ".join("-j %d %.2f s" % (j, times[j][-1]) for j in JOBS)),
                  flush=True)
    for jobs in JOBS:
        count = instructions(counted, jobs)
        print("our side's instructions (cachegrind, the first %d members' library), -j %d: %d, %.0f a member"
              % (COUNTED_MEMBERS, jobs, count, count / COUNTED_MEMBERS))
    s1, s8 = (statistics.median(times[j]) for j in JOBS)
    print("small-member extract, %d members: -j 1 %.2f s, -j 8 %.2f s, speed-up S1/S8: %.2f"
          % (MEMBERS, s1, s8, s1 / s8))


if __name__ == "__main__":
    main()
