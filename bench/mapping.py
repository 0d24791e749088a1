"""Mapping benchmark: `redtool create` of a folder of 12,000 files whose long
names all begin alike ("Long File Name 00001.txt" and on), each of which is
mapped to a short name (LONGFI~1.TXT, ..., LON~9999.TXT, LO~10000.TXT), against
the same folder with the files under names that are 8.3 names already
(F0000001.TXT and on), so that nothing is mapped. Both store their members
(-0): what is timed is planning the names, not compressing.

Each is run in turns, the median of five runs each. The mapping is linear in
the number of names when the first takes about as long as the second. The
last line reads "12000 long names mapped: L s, 12000 short names: S s, ratio
to short names: R". Work files live in <host build>/bench/mapping.
"""
import os
import shutil
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import paths  # noqa: E402

NAMES = 12000
WORK = os.path.join(os.environ.get("TARVEX_BENCH_BIN") or paths.HOST_BIN, "bench", "mapping")


def folder(name, file_name):
    """A folder of NAMES files named file_name(i), made once."""
    path = os.path.join(WORK, name)
    if os.path.isdir(path) and len(os.listdir(path)) == NAMES:
        return path
    shutil.rmtree(path, ignore_errors=True)
    os.makedirs(path)
    for i in range(NAMES):
        with open(os.path.join(path, file_name(i)), "wb") as f:
            f.write(b"file %d\n" % i)
    return path


def seconds(source):
    out = os.path.join(WORK, "out.red")
    start = time.perf_counter()
    run = subprocess.run([paths.REDTOOL, "create", "-0", "-o", out, source], stdout=subprocess.DEVNULL,
                         stderr=subprocess.PIPE, text=True)
    took = time.perf_counter() - start
    if run.returncode != 0:
        sys.exit("bench mapping: redtool create failed: %s" % run.stderr.strip())
    return took


def main():
    long_names = folder("long", lambda i: "Long File Name %05d.txt" % i)
    short_names = folder("short", lambda i: "F%07d.TXT" % i)
    times = {"long": [], "short": []}
    for _ in range(5):
        times["long"].append(seconds(long_names))
        times["short"].append(seconds(short_names))
    long_s, short_s = statistics.median(times["long"]), statistics.median(times["short"])
    print("%d long names mapped: %.3f s, %d short names: %.3f s, ratio to short names: %.2f"
          % (NAMES, long_s, NAMES, short_s, long_s / short_s))


if __name__ == "__main__":
    main()
