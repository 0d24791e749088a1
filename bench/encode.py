"""Encode benchmark: `redtool create -5` against jlha (method lh5) on the
corpus of the decode benchmark (the same files of /usr/bin and /usr/share/doc,
copied under the same 8.3 names), side by side with hyperfine.

Sizes compared: the stored bytes of our members (the 4096-byte pieces' check
values included) against the packed bytes of jlha's entries. Then the peak
memory of `redtool create` and `redtool extract` for a library of one 10 MB and
one 200 MB member, which must not grow with the member.

Then both tools, and `redtool create --fast`, on one core (pinned with taskset
to the same processor, the last one this process may use, or
TARVEX_BENCH_CORE), run in turn several times, and their CPU time (user and
system, of the process and its children) compared by the median: how the
encoder does where there is no core to spare.

The last line reads "encode size ratio to jlha: S, time ratio to jlha: T,
single-core CPU ratio to jlha: C". Work files live in <host build>/bench/encode.
"""
import json
import os
import shlex
import shutil
import statistics
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import decode  # noqa: E402  (the corpus choice)
import lha  # noqa: E402
import redlib  # noqa: E402
import paths  # noqa: E402

BIN = os.environ["TARVEX_BENCH_BIN"]
OUT = paths.OUT
REDTOOL = paths.REDTOOL
WORK = os.path.join(BIN, "bench", "encode")


def corpus():
    binaries = decode.pick("/usr/bin", 16 * 1024, 4 * 1024 * 1024, lambda p: True)
    texts = decode.pick("/usr/share/doc", 1024, 2 * 1024 * 1024, decode.is_text)
    src = os.path.join(WORK, "src")
    shutil.rmtree(src, ignore_errors=True)
    os.makedirs(src)
    names = []
    for i, f in enumerate(binaries + texts):
        name = "F%05d.%s" % (i, "BIN" if f in binaries else "TXT")
        shutil.copyfile(f, os.path.join(src, name))
        names.append(name)
    return src, names


def stored_total(library):
    """Sum of the members' stored sizes of a .RED file."""
    with open(library, "rb") as f:
        return sum(r.stored_size for r in redlib.walk_records(f.read(), 0))


def peak_kib(command):
    run = subprocess.run(["/usr/bin/time", "-f", "%M"] + command, check=True,
                         stderr=subprocess.PIPE, stdout=subprocess.DEVNULL, text=True)
    return int(run.stderr.strip().splitlines()[-1])


def cpu_seconds(command):
    """User and system seconds of one run of a shell command and its children."""
    process = subprocess.Popen(["bash", "-c", command], stdout=subprocess.DEVNULL)
    _, status, usage = os.wait4(process.pid, 0)
    if status != 0:
        sys.exit("bench encode: failed: %s" % command)
    return usage.ru_utime + usage.ru_stime


def single_core(commands, prepare, runs=5):
    """Median CPU seconds of each command pinned to one processor, the
    commands taking turns so that a change in the machine's load meets both."""
    core = int(os.environ.get("TARVEX_BENCH_CORE", max(os.sched_getaffinity(0))))
    seconds = {name: [] for name, _ in commands}
    for run in range(runs + 1):  # the first round warms up and is not counted
        for name, cmd in commands:
            subprocess.run(["bash", "-c", prepare], check=True)
            spent = cpu_seconds("taskset -c %d bash -c %s" % (core, shlex.quote(cmd)))
            if run > 0:
                seconds[name].append(spent)
    for name, _ in commands:
        print("one core (processor %d), CPU seconds of %s: %s" % (
            core, name, " ".join("%.2f" % s for s in seconds[name])))
    return {name: statistics.median(s) for name, s in seconds.items()}


def main():
    for tool in ("hyperfine", "jlha"):
        if shutil.which(tool) is None:
            sys.exit("bench encode: %s is not installed (scripts/bootstrap)" % tool)
    os.makedirs(WORK, exist_ok=True)
    src, names = corpus()
    total = sum(os.path.getsize(os.path.join(src, n)) for n in names)
    listing = os.path.join(WORK, "files.txt")
    with open(listing, "w") as f:
        f.write(" ".join(names))
    red = os.path.join(WORK, "corpus.red")
    lzh = os.path.join(WORK, "corpus.lzh")
    print("corpus: %d files, %d bytes" % (len(names), total))

    commands = [
        ("redtool", "cd %s && %s create -5 -o %s $(cat %s)" % (src, REDTOOL, red, listing)),
        ("jlha", "cd %s && jlha co5q %s $(cat %s) >/dev/null" % (src, lzh, listing)),
    ]
    results = os.path.join(WORK, "hyperfine.json")
    args = ["hyperfine", "--shell=bash", "--warmup", "1", "--runs", "3",
            "--prepare", "rm -f %s %s" % (red, lzh), "--export-json", results, "--style", "basic"]
    for name, cmd in commands:
        args += ["-n", name, cmd]
    subprocess.run(args, check=True)
    for _, cmd in commands:  # the files the sizes are taken from
        subprocess.run(["bash", "-c", cmd], check=True)
    medians = {r["command"]: r["median"] for r in json.load(open(results))["results"]}

    ours = stored_total(red)
    theirs = sum(len(e.packed) for e in lha.read_lha(lzh))
    print()
    print("compressed bytes: redtool %d (.RED file %d), jlha %d (archive %d)"
          % (ours, os.path.getsize(red), theirs, os.path.getsize(lzh)))
    print("median seconds: redtool %.3f, jlha %.3f" % (medians["redtool"], medians["jlha"]))
    print("redtool throughput: %.1f MB/s of input" % (total / medians["redtool"] / 1e6))

    print()
    fast = os.path.join(WORK, "fast.red")
    single = single_core(
        commands + [("redtool --fast", "cd %s && %s create --fast -o %s $(cat %s)" % (src, REDTOOL, fast, listing))],
        "rm -f %s %s %s" % (red, lzh, fast))
    print("median single-core CPU seconds: redtool %.3f, jlha %.3f, redtool --fast %.3f"
          % (single["redtool"], single["jlha"], single["redtool --fast"]))
    subprocess.run(["bash", "-c", "cd %s && %s create --fast -o %s $(cat %s)" % (src, REDTOOL, fast, listing)],
                   check=True, stdout=subprocess.DEVNULL)
    print("redtool --fast: compressed bytes %d, size ratio to jlha %.3f, single-core CPU ratio to jlha %.3f"
          % (stored_total(fast), stored_total(fast) / theirs, single["redtool --fast"] / single["jlha"]))

    # Peak memory against member size: the same kind of bytes, 10 MB and 200 MB.
    print()
    sample = b"".join(open(os.path.join(src, n), "rb").read() for n in names[:40])
    for megabytes in (10, 200):
        big = os.path.join(WORK, "BIG.DAT")
        with open(big, "wb") as f:
            left = megabytes * 1000 * 1000
            while left > 0:
                f.write(sample[:left])
                left -= min(left, len(sample))
        one = os.path.join(WORK, "one.red")
        out = os.path.join(WORK, "out")
        shutil.rmtree(out, ignore_errors=True)
        create = peak_kib([REDTOOL, "create", "-5", "-o", one, big])
        extract = peak_kib([REDTOOL, "extract", "-d", out, one])
        print("peak memory, one %d MB member: create %d KiB, extract %d KiB max RSS"
              % (megabytes, create, extract))
        shutil.rmtree(out, ignore_errors=True)
        os.remove(big)
        os.remove(one)
    shutil.rmtree(src, ignore_errors=True)
    print()
    print("encode size ratio to jlha: %.3f, time ratio to jlha: %.3f, single-core CPU ratio to jlha: %.3f"
          % (ours / theirs, medians["redtool"] / medians["jlha"], single["redtool"] / single["jlha"]))


if __name__ == "__main__":
    main()
