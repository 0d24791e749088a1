"""Scan benchmark: `redtool scan` of a tree of 10,000 mixed files (text,
random data, .RED files, installers, and libraries joined to other bytes, in
100 folders), against binwalk's signature scan and `file` over the same tree.

The three are run in turns (ours on all usable processors, ours on one
thread, binwalk, file), five rounds, and the median of each is taken; the
machine's clock varies from minute to minute, so only runs side by side are
compared. Our side's instruction counts (valgrind's cachegrind, no cache
simulation) are printed beside every ratio of times. The tree is made once
under <host build>/bench/scan. Lines read by machines:
    scan: F files/s, B bytes/s (redtool scan, all processors)
    scan, one thread: F1 files/s, B1 bytes/s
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

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import paths  # noqa: E402

FILES = 10000
FOLDERS = 100
ROUNDS = 5
WORK = os.path.join(os.environ.get("TARVEX_BENCH_BIN") or paths.HOST_BIN, "bench", "scan")
TREE = os.path.join(WORK, "tree")
WORDS = (b"setup install engine data the of and to disk volume program windows file "
         b"directory copy readme license version release notes").split()


def templates(rng):
    """A .RED library and an installer, made with redtool from a few files."""
    with tempfile.TemporaryDirectory() as d:
        inputs = []
        for name, data in (("DATA.BIN", rng.randbytes(20000)),
                           ("README.TXT", b" ".join(rng.choice(WORDS) for _ in range(2000)))):
            inputs.append(os.path.join(d, name))
            with open(inputs[-1], "wb") as f:
                f.write(data)
        red, exe = os.path.join(d, "x.red"), os.path.join(d, "x.exe")
        for args in (["create", "-o", red], ["installer", "--force", "-q", "-o", exe]):
            subprocess.run([paths.REDTOOL, *args, *inputs], check=True, capture_output=True)
        with open(red, "rb") as f, open(exe, "rb") as g:
            return f.read(), g.read()


def make_tree():
    """The tree, made once: a twentieth each installers, .RED files and
    libraries joined to random bytes, four tenths text, the rest random."""
    marker = os.path.join(WORK, "made-%d" % FILES)
    if os.path.exists(marker):
        return
    shutil.rmtree(WORK, ignore_errors=True)
    os.makedirs(TREE)
    rng = random.Random(31)
    red, exe = templates(rng)
    for i in range(FILES):
        folder = os.path.join(TREE, "d%03d" % (i % FOLDERS))
        os.makedirs(folder, exist_ok=True)
        kind = i % 20
        if kind == 0:
            name, data = "SETUP%05d.EXE" % i, exe
        elif kind == 1:
            name, data = "LIB%05d.RED" % i, red
        elif kind == 2:
            name = "disk%05d.img" % i
            data = rng.randbytes(rng.randrange(8 << 10, 64 << 10)) + red + rng.randbytes(4096)
        elif kind < 11:
            name = "notes%05d.txt" % i
            data = b" ".join(rng.choice(WORDS) for _ in range(rng.randrange(300, 3000)))
        else:
            name, data = "blob%05d.bin" % i, rng.randbytes(rng.randrange(4 << 10, 48 << 10))
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)
    open(marker, "w").close()


def tree_files():
    return sorted(os.path.join(d, n) for d, _, names in os.walk(TREE) for n in names)


def timed(command, stdin=None):
    start = time.perf_counter()
    run = subprocess.run(command, input=stdin, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    took = time.perf_counter() - start
    if run.returncode != 0:
        sys.exit("bench scan: %s failed: %s" % (command[0], run.stderr.decode(errors="replace")))
    return took


def instructions(command):
    """Instructions the command executes, by cachegrind (no cache simulation)."""
    with tempfile.TemporaryDirectory() as d:
        run = subprocess.run(["valgrind", "--tool=cachegrind", "--cache-sim=no",
                              "--cachegrind-out-file=" + os.path.join(d, "out"), *command],
                             stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    found = re.search(r"I\s+refs:\s+([\d,]+)", run.stderr)
    return int(found.group(1).replace(",", "")) if found else None


def main():
    make_tree()
    files = tree_files()
    total = sum(os.path.getsize(f) for f in files)
    listing = b"\0".join(f.encode() for f in files) + b"\0"
    finds = subprocess.run([paths.REDTOOL, "scan", "--json", TREE], capture_output=True, text=True)
    summary = finds.stdout.splitlines()[-1]
    print("tree: %d files, %d bytes, in %d folders; redtool finds %s"
          % (len(files), total, FOLDERS, summary))
    commands = {
        "redtool": [paths.REDTOOL, "scan", "-q", TREE],
        "redtool -j 1": [paths.REDTOOL, "scan", "-q", "-j", "1", TREE],
        # Both peers read the file list from standard input, in one process
        # per few thousand files, as xargs hands them over.
        "binwalk": ["xargs", "-0", "binwalk", "--signature", "-q"],
        "file": ["xargs", "-0", "file", "-b"],
    }
    times = {name: [] for name in commands}
    for _ in range(ROUNDS):
        for name, command in commands.items():
            times[name].append(timed(command, listing if command[0] == "xargs" else None))
    median = {name: statistics.median(t) for name, t in times.items()}
    ours = instructions(commands["redtool -j 1"])
    ours_text = "%d instructions (%.1f a byte)" % (ours, ours / total) if ours else "not counted"
    for name in commands:
        print("%-13s %.3f s (median of %d)" % (name + ":", median[name], ROUNDS))
    print("redtool scan -j 1 executes %s" % ours_text)
    for peer in ("binwalk", "file"):
        for side in ("redtool", "redtool -j 1"):
            print("time ratio of %s to %s: %.2f; %s" % (peer, side, median[peer] / median[side],
                                                        "redtool scan -j 1: " + ours_text))
    one = median["redtool -j 1"]
    print("scan, one thread: %.0f files/s, %.0f bytes/s" % (len(files) / one, total / one))
    print("scan: %.0f files/s, %.0f bytes/s (redtool scan, all processors)"
          % (len(files) / median["redtool"], total / median["redtool"]))


if __name__ == "__main__":
    main()
