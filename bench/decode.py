"""Decode benchmark: our extraction of a .RED library against the LHA peers.

The corpus (about 40 MB) is built from the system's own files, the same ones on
every run: regular files of /usr/bin (16 KiB to 4 MiB) and plain-text files of
/usr/share/doc (1 KiB to 2 MiB), each list sorted by path and taken in order
until 20 MB of each. The files are copied under 8.3 names, compressed once with
jlha into an LHA archive (method lh5), and the lh5 stream of every entry is
framed into a .RED library (4096-byte pieces with their check values). Entries
that jlha stored rather than compressed go into the library as stored members.

Timed side by side with hyperfine, each writing every member to files in an
empty directory: our extraction, `lhasa x`, `bsdtar -xf` and `7z x`. Ours is
`redtool extract` when redtool is built (in TARVEX_OUT, else build/out), and
red_extract (the record reader and Decompress as the loader runs them) in any
case; the ratios are those of redtool when it is there (on every core it
decodes members on several threads). The same again with every tool pinned
to one processor with taskset: the single-core ratio. Then the decoder alone,
into memory: red_decode (Decompress of every member into a discarding sink)
as the host builds it (x86-64) and as the loader is built (the host's g++
-m32 with the code-generation flags of the win32 build's own command line),
and libdeflate decoding the same files as deflate streams of the nearest
ratio its levels give (deflate_decode), run in turns on one processor; and for each, by cachegrind,
the instructions executed per output byte, which the machine's changing
clock does not move. Then the peak memory of
our extraction for a library of one small and one large member, and of
redtool's for the whole library (bounded by its workers, not by the library).

Work files live in <host build>/bench/decode (kept between runs; the corpus is
rebuilt when the file list changes).
"""
import hashlib
import json
import os
import re
import shutil
import subprocess
import sys

import lha
import loader_code
import paths
import redlib

BIN = os.environ["TARVEX_BENCH_BIN"]
WORK = os.path.join(BIN, "bench", "decode")
EXTRACT = os.path.join(BIN, "tests", "lib", "red_extract")
REDTOOL = paths.REDTOOL
HALF = 20 * 1000 * 1000


def pick(top, low, high, keep):
    chosen, total = [], 0
    paths = []
    for dirpath, dirnames, filenames in os.walk(top):
        dirnames.sort()
        for f in filenames:
            paths.append(os.path.join(dirpath, f))
    for p in sorted(paths):
        if total >= HALF:
            break
        if os.path.islink(p) or not os.path.isfile(p) or not keep(p):
            continue
        size = os.path.getsize(p)
        if low <= size <= high and os.access(p, os.R_OK):
            chosen.append(p)
            total += size
    return chosen


def is_text(path):
    if path.endswith(".gz") or path.endswith(".bz2") or path.endswith(".xz"):
        return False
    with open(path, "rb") as f:
        head = f.read(4096)
    return b"\0" not in head


def corpus_files():
    binaries = pick("/usr/bin", 16 * 1024, 4 * 1024 * 1024, lambda p: True)
    texts = pick("/usr/share/doc", 1024, 2 * 1024 * 1024, is_text)
    return binaries, texts


def build_corpus():
    binaries, texts = corpus_files()
    files = binaries + texts
    key = hashlib.sha256("\n".join(files).encode()).hexdigest()
    stamp = os.path.join(WORK, "corpus.key")
    archive = os.path.join(WORK, "corpus.lzh")
    library = os.path.join(WORK, "corpus.red")
    if os.path.exists(stamp) and open(stamp).read() == key and os.path.exists(library):
        return archive, library, len(files), sum(os.path.getsize(f) for f in files)
    shutil.rmtree(WORK, ignore_errors=True)
    src = os.path.join(WORK, "src")
    os.makedirs(src)
    names = []
    for i, f in enumerate(files):
        name = "F%05d.%s" % (i, "BIN" if f in binaries else "TXT")
        shutil.copyfile(f, os.path.join(src, name))
        names.append(name)
    print("bench decode: compressing the corpus with jlha ...", flush=True)
    entries = []
    # jlha takes the names on its command line: a few hundred at a time.
    for start in range(0, len(names), 200):
        lha.jlha_archive(names[start:start + 200], os.path.join(WORK, "part.lzh"), cwd=src)
        entries += lha.read_lha(os.path.join(WORK, "part.lzh"))
        with open(archive, "ab") as out, open(os.path.join(WORK, "part.lzh"), "rb") as part:
            data = part.read()
            out.write(data[:-1] if data.endswith(b"\0") else data)
    with open(archive, "ab") as out:
        out.write(b"\0")
    os.remove(os.path.join(WORK, "part.lzh"))
    with open(library, "wb") as out:
        for e in entries:
            out.write(redlib.lha_member(e))
    shutil.rmtree(src)
    open(stamp, "w").write(key)
    return archive, library, len(files), sum(os.path.getsize(f) for f in files)


def shell_quote(text):
    return "'" + text.replace("'", "'\\''") + "'"


def timed(commands, prepare, export):
    """Median seconds of each command, timed side by side by hyperfine."""
    results = os.path.join(WORK, export)
    args = ["hyperfine", "--shell=bash", "--warmup", "1", "--runs", "10",
            "--prepare", prepare, "--export-json", results, "--style", "basic"]
    for name, cmd in commands:
        args += ["-n", name, cmd]
    subprocess.run(args, check=True)
    with open(results) as f:
        return {r["command"]: r["median"] for r in json.load(f)["results"]}


def lh5_ratio(archive):
    """Stored bytes over expanded bytes of the LHA archive's entries: the
    ratio of the LH5 streams (and of what jlha stored as it was)."""
    entries = lha.read_lha(archive)
    return (sum(len(e.packed) for e in entries) / sum(e.original_size for e in entries))


def build_deflate(binaries, texts, ratio):
    """deflate_decode, and the corpus as libdeflate streams, one per file, at
    the level whose ratio is nearest the LH5 streams' (levels from 1 up,
    until one compresses better than LH5); None without libdeflate. The
    level and its ratio are printed."""
    root = os.environ["TARVEX_ROOT"]
    program = os.path.join(WORK, "deflate_decode")
    if subprocess.run(["g++", "-std=c++20", "-O2", os.path.join(root, "bench",
                                                                 "deflate_decode.cpp"),
                       "-o", program, "-ldeflate"]).returncode != 0:
        return None, None
    streams = os.path.join(WORK, "corpus.deflate")
    stamp = os.path.join(WORK, "corpus.deflate.key")
    key = hashlib.sha256(("%.6f\n" % ratio + "\n".join(binaries + texts)).encode()).hexdigest()
    if os.path.exists(stamp) and os.path.exists(streams):
        saved = open(stamp).read().split()
        if saved[0] == key:
            print("bench decode: libdeflate level %s, ratio %s (LH5 %.3f)"
                  % (saved[1], saved[2], ratio))
            return program, streams
    best = None
    for level in range(1, 13):
        candidate = os.path.join(WORK, "level%d.deflate" % level)
        run = subprocess.run([program, "pack", str(level), candidate, *binaries, *texts],
                             check=True, capture_output=True, text=True)
        got = float(run.stdout.split("ratio")[1])
        if best is None or abs(got - ratio) < abs(best[1] - ratio):
            if best is not None:
                os.remove(best[2])
            best = (level, got, candidate)
        else:
            os.remove(candidate)
        if got < ratio:
            break
    os.replace(best[2], streams)
    open(stamp, "w").write("%s %d %.3f" % (key, best[0], best[1]))
    print("bench decode: libdeflate level %d, ratio %.3f (LH5 %.3f)" % (best[0], best[1], ratio))
    return program, streams


def run_timed(program, data, core, rounds):
    """Seconds and output bytes of one run of red_decode or deflate_decode
    (best of its rounds inside), pinned to core."""
    run = subprocess.run(["taskset", "-c", str(core), program, data, str(rounds)],
                         check=True, capture_output=True, text=True)
    found = re.match(r"([0-9.]+) seconds, ([0-9]+) bytes, [0-9.]+ MB/s", run.stdout)
    return float(found.group(1)), int(found.group(2))


def interleaved(programs, core, turns=5, rounds=3):
    """Best seconds of each (name, program, data), run in turns on one
    processor so that the machine's changes of speed fall on all of them
    alike; and the output bytes."""
    best, produced = {}, 0
    for _ in range(turns):
        for name, program, data in programs:
            seconds, produced = run_timed(program, data, core, rounds)
            if name not in best or seconds < best[name]:
                best[name] = seconds
    return best, produced


def instructions_per_byte(program, data):
    """Instructions the program executes per output byte for one round, by
    cachegrind (which counts instructions, not time)."""
    count, shown = loader_code.instructions([program, data, "1"])
    produced = re.match(r"[0-9.]+ seconds, ([0-9]+) bytes", shown)
    return count / int(produced.group(1))


def main():
    for tool in ("hyperfine", "jlha", "lhasa", "bsdtar", "7z"):
        if shutil.which(tool) is None:
            sys.exit("bench decode: %s is not installed (scripts/bootstrap)" % tool)
    os.makedirs(WORK, exist_ok=True)
    archive, library, count, total = build_corpus()
    print("corpus: %d files, %d bytes; LHA archive %d bytes; .RED library %d bytes"
          % (count, total, os.path.getsize(archive), os.path.getsize(library)))

    out = os.path.join(WORK, "out")
    prepare = "rm -rf %s && mkdir %s" % (out, out)
    ours = []
    if os.access(REDTOOL, os.X_OK):
        ours.append(("redtool", "%s extract -d %s %s >/dev/null" % (REDTOOL, out, library)))
    ours.append(("red_extract", "%s %s %s" % (EXTRACT, library, out)))
    commands = ours + [
        ("lhasa", "cd %s && lhasa xq %s" % (out, archive)),
        ("bsdtar", "bsdtar -xf %s -C %s" % (archive, out)),
        ("7z", "7z x -y -o%s %s >/dev/null" % (out, archive)),
    ]
    medians = timed(commands, prepare, "hyperfine.json")
    peers = [n for n, _ in commands[len(ours):]]
    print()
    print("median seconds: " + ", ".join("%s %.4f" % (n, medians[n]) for n, _ in commands))
    for name, _ in ours:
        print("%s throughput: %.1f MB/s of output" % (name, total / medians[name] / 1e6))
    fastest = min(medians[n] for n in peers)
    if len(ours) > 1:
        print("red_extract throughput ratio to fastest peer: %.2f"
              % (fastest / medians["red_extract"]))
    mine = medians[ours[0][0]]
    for name in peers:
        print("decode throughput ratio to %s: %.2f" % (name, medians[name] / mine))

    # One core: every command pinned to the same processor.
    core = max(os.sched_getaffinity(0))
    print()
    print("single core (taskset -c %d):" % core)
    pinned = [(n, "taskset -c %d bash -c %s" % (core, shell_quote(c))) for n, c in commands]
    single = timed(pinned, prepare, "hyperfine-single.json")
    print("median seconds, one core: " +
          ", ".join("%s %.4f" % (n, single[n]) for n, _ in commands))
    single_fastest = min(single[n] for n in peers)
    print("single-core decode throughput ratio to fastest peer: %.2f"
          % (single_fastest / single[ours[0][0]]))

    # The decoder alone, into memory: x86-64 (the host build's red_decode),
    # i686 as the loader is built, and libdeflate on the same corpus, run in
    # turns on one processor; instructions per output byte by cachegrind
    # beside the times, which this machine's changing clock moves.
    print()
    red64 = os.path.join(BIN, "bench", "red_decode")
    flags = loader_code.loader_flags(BIN)
    red32 = (loader_code.build_core_program(os.environ["TARVEX_ROOT"], os.path.join(WORK, "i686"),
                                            flags, os.path.join(os.environ["TARVEX_ROOT"], "bench",
                                                                "red_decode.cpp"))
             if flags is not None else None)
    if red32 is None:
        print("bench decode: no i686 build of the decoder (the win32 build and g++-multilib"
              " are needed)")
    else:
        print("i686 build, the loader's code-generation flags: " + " ".join(flags))
    binaries, texts = corpus_files()
    deflate, streams = build_deflate(binaries, texts, lh5_ratio(archive))
    if deflate is None:
        print("bench decode: libdeflate-dev is not installed (scripts/bootstrap)")
    programs = [("x86-64", red64, library)]
    if red32 is not None:
        programs.append(("i686", red32, library))
    if deflate is not None:
        programs.append(("libdeflate", deflate, streams))
    best, produced = interleaved(programs, core)
    for name, _, _ in programs:
        print("decoder alone, %s: %.4f s, %.1f MB/s" % (name, best[name],
                                                         produced / best[name] / 1e6))
    per_byte = {name: instructions_per_byte(program, data) for name, program, data in programs}
    print("decode instructions per byte: x86-64 %.1f, i686 as the loader is built %s, "
          "libdeflate %s" % (per_byte["x86-64"],
                             "%.1f" % per_byte["i686"] if "i686" in per_byte else "-",
                             "%.1f" % per_byte["libdeflate"] if "libdeflate" in per_byte else "-"))
    if "i686" in best:
        print("i686 to x86-64 decode speed ratio: %.2f" % (best["x86-64"] / best["i686"]))
    if "libdeflate" in best:
        print("decode speed ratio to libdeflate, one core: %.2f"
              % (best["libdeflate"] / best["x86-64"]))

    # Peak memory against member size: one library of a small member, one of
    # the largest the corpus holds.
    print()
    lha_members = [e for e in lha.read_lha(archive) if e.method == "-lh5-"]
    small = min(lha_members, key=lambda e: e.original_size)
    large = max(lha_members, key=lambda e: e.original_size)
    for label, e in (("smallest", small), ("largest", large)):
        one = os.path.join(WORK, "one.red")
        with open(one, "wb") as f:
            f.write(redlib.lha_member(e))
        subprocess.run(["bash", "-c", prepare], check=True)
        run = subprocess.run(["/usr/bin/time", "-f", "%M", EXTRACT, one, out], check=True,
                             stderr=subprocess.PIPE, text=True)
        print("peak memory, %s member (%d bytes): %s KiB max RSS"
              % (label, e.original_size, run.stderr.strip().splitlines()[-1]))
    if os.access(REDTOOL, os.X_OK):
        for jobs in ("1", str(len(os.sched_getaffinity(0)))):
            subprocess.run(["bash", "-c", prepare], check=True)
            run = subprocess.run(["/usr/bin/time", "-f", "%M", REDTOOL, "extract", "-j", jobs,
                                  "-d", out, library], check=True, stdout=subprocess.DEVNULL,
                                 stderr=subprocess.PIPE, text=True)
            print("peak memory, redtool extract -j %s of the whole library: %s KiB max RSS"
                  % (jobs, run.stderr.strip().splitlines()[-1]))
    shutil.rmtree(out, ignore_errors=True)
    print()
    print("our side's instructions per output byte (cachegrind), beside the ratios of times: "
          "x86-64 %.1f" % per_byte["x86-64"])
    print("decode throughput ratio to fastest peer: %.2f" % (fastest / mine))


if __name__ == "__main__":
    main()
