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
case; the ratios are those of redtool when it is there. Then the peak memory of
our extraction for a library of one small and one large member.

Work files live in <host build>/bench/decode (kept between runs; the corpus is
rebuilt when the file list changes).
"""
import hashlib
import json
import os
import shutil
import subprocess
import sys

import lha
import redlib

BIN = os.environ["TARVEX_BENCH_BIN"]
WORK = os.path.join(BIN, "bench", "decode")
EXTRACT = os.path.join(BIN, "bench", "red_extract")
REDTOOL = os.path.join(os.environ.get("TARVEX_OUT") or
                       os.path.join(os.environ["TARVEX_ROOT"], "build", "out"), "redtool")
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


def build_corpus():
    binaries = pick("/usr/bin", 16 * 1024, 4 * 1024 * 1024, lambda p: True)
    texts = pick("/usr/share/doc", 1024, 2 * 1024 * 1024, is_text)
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
    results = os.path.join(WORK, "hyperfine.json")
    args = ["hyperfine", "--shell=bash", "--warmup", "1", "--runs", "10",
            "--prepare", prepare, "--export-json", results, "--style", "basic"]
    for name, cmd in commands:
        args += ["-n", name, cmd]
    subprocess.run(args, check=True)

    with open(results) as f:
        medians = {r["command"]: r["median"] for r in json.load(f)["results"]}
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
    shutil.rmtree(out, ignore_errors=True)
    print()
    print("decode throughput ratio to fastest peer: %.2f" % (fastest / mine))


if __name__ == "__main__":
    main()
