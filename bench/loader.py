"""Loader benchmark: the loader under Wine against an NSIS installer of the
same payload.

The payload, 43 MB made from the system's own files, the same ones on every
run, in two forms: two large members, TEXT.DAT (the first 20,000,000 bytes of
the plain-text files of /usr/share/doc, in path order, one after the other)
and PROGRAMS.DAT (the first 23,000,000 bytes of the regular files of
/usr/bin); and the same 43 MB cut into 1,287 small files.

Each form is packed twice: by redtool into an installer on build/out's
TARVEX.EXE, whose engine is the test engine (tests/lib/test_engine.exe: it
records how it was started and exits), and by makensis (zlib, solid) into an
installer whose script runs silently and puts every file into $TEMP. An empty
installer of each kind is timed beside them: the loader with the engine alone,
and NSIS with no file; the difference is the cost of starting and ending a
process of each kind under Wine.

Each installer is started by `wine` as a user starts it, in a Wine prefix of
the benchmark's own (build/wineprefix-bench, made once, whose TEMP is the
folder the benchmark names), with a fresh empty TEMP folder, after the page
cache has been written out; its time runs from the start until the installer's
process ends, and then every file is checked in TEMP (sizes on every run, the
bytes on the first). The loader's run also waits for the engine's record, so
that the engine's start does not overlap the next measurement. The per-member
FlushFileBuffers of the loader stays in, as the loader does it.

A round runs the four installers of a form in turn, so that a change in the
machine's load falls on all alike; after one round that is not counted, the
medians of the rounds (7 by default: scripts/bench loader [ROUNDS], at least
5). Printed per form: the medians, then `loader wall ratio to NSIS: W` (the
loader's time over NSIS's) and `loader wall ratio to NSIS net of process
start: W0` (each less its empty installer's time); the two-member form last.

What the loader carries is printed first: TARVEX.EXE's size, how its code is
generated and how many instructions its code sections hold that the 80386
lacks (none, as tests/pefile checks). Beside each form's ratios: the
instructions (valgrind --tool=cachegrind --cache-sim=no) of the loader's own
work on that form, as far as the host can run it: red_extract (the record
reader, the copies and Decompress as the loader's member loop calls them)
built from the portable core with g++ -m32 and the code-generation flags of
the win32 build's own command line (bench/loader_code.py), extracting the
form's files packed by redtool create. The Win32 calls are not counted; the
decoding and copying are.

Work files live in <host build>/bench/loader (kept between runs; rebuilt when
the file list or the programs change).
"""
import hashlib
import os
import shutil
import statistics
import subprocess
import sys
import time

import harness
import loader_code
import paths
from i386_code import later_instructions_in_pe

BIN = os.environ["TARVEX_BENCH_BIN"]
WORK = os.path.join(BIN, "bench", "loader")
PREFIX = os.path.join(paths.ROOT, "build", "wineprefix-bench")
ENGINE = paths.win32_program("tests", "lib", "test_engine.exe")
TEXT_BYTES = 20_000_000
PROGRAM_BYTES = 23_000_000
SMALL_FILES = 1287


def system_files(top, keep):
    """The readable regular files under top, in path order, that keep accepts."""
    found = []
    for folder, subfolders, files in os.walk(top):
        subfolders.sort()
        found += [os.path.join(folder, f) for f in files]
    return [p for p in sorted(found)
            if not os.path.islink(p) and os.path.isfile(p) and os.access(p, os.R_OK) and keep(p)]


def is_text(path):
    if path.endswith((".gz", ".bz2", ".xz")):
        return False
    with open(path, "rb") as f:
        return b"\0" not in f.read(4096)


def joined(files, size):
    """The first size bytes of the files one after the other."""
    data = bytearray()
    for path in files:
        if len(data) >= size:
            break
        with open(path, "rb") as f:
            data += f.read(size - len(data))
    if len(data) < size:
        sys.exit("bench loader: the system's files hold fewer than %d bytes" % size)
    return bytes(data)


def payloads():
    """{form: {member name: bytes}} for both forms."""
    text = joined(system_files("/usr/share/doc", is_text), TEXT_BYTES)
    programs = joined(system_files("/usr/bin", lambda p: True), PROGRAM_BYTES)
    both = text + programs
    piece = len(both) // SMALL_FILES
    small = {}
    for i in range(SMALL_FILES):
        end = len(both) if i == SMALL_FILES - 1 else (i + 1) * piece
        small["F%04d.DAT" % (i + 1)] = both[i * piece:end]
    return {"small files": small, "two members": {"TEXT.DAT": text, "PROGRAMS.DAT": programs}}


def nsis_script(output, files_from):
    lines = ['Name "Tarvex benchmark"', 'OutFile "%s"' % output, "SetCompressor /SOLID zlib",
             "SilentInstall silent", "RequestExecutionLevel user", "Section", '  SetOutPath "$TEMP"']
    if files_from:
        lines.append('  File "%s\\*.*"' % files_from)
    return "\n".join(lines + ["SectionEnd", ""])


def build_installers(form, files):
    """The four installers of a form, built where they are missing: {kind: path}."""
    folder = os.path.join(WORK, form.replace(" ", "-"))
    made = {k: os.path.join(folder, k + ".EXE") for k in ("LOADER", "NSIS", "LOADER0", "NSIS0")}
    made["LIBRARY"] = os.path.join(folder, "LIBRARY.RED")  # the files alone, for red_extract
    key = hashlib.sha256()
    for name, data in files.items():
        key.update(name.encode() + hashlib.sha256(data).digest())
    for program in (paths.LOADER, ENGINE, paths.REDTOOL):
        with open(program, "rb") as f:
            key.update(f.read())
    stamp = os.path.join(folder, "key")
    if (os.path.exists(stamp) and open(stamp).read() == key.hexdigest()
            and all(os.path.exists(p) for p in made.values())):
        return made
    shutil.rmtree(folder, ignore_errors=True)
    payload = os.path.join(folder, "payload")
    os.makedirs(payload)
    for name, data in files.items():
        with open(os.path.join(payload, name), "wb") as f:
            f.write(data)
    print("bench loader: building the %s installers ..." % form, flush=True)
    for kind, source in (("LOADER", [payload]), ("LOADER0", [])):
        subprocess.run([paths.REDTOOL, "installer", "--loader", paths.LOADER, "--engine", ENGINE,
                        "-o", made[kind], *source], check=True, stdout=subprocess.DEVNULL)
    subprocess.run([paths.REDTOOL, "create", "-o", made["LIBRARY"], payload], check=True,
                   stdout=subprocess.DEVNULL)
    for kind, source in (("NSIS", "payload"), ("NSIS0", None)):
        script = os.path.join(folder, kind + ".nsi")
        with open(script, "w") as f:
            f.write(nsis_script(kind + ".EXE", source))
        subprocess.run(["makensis", "-V1", script], check=True, cwd=folder)
    shutil.rmtree(payload)
    open(stamp, "w").write(key.hexdigest())
    return made


def wine_environment(display):
    """scripts/wine-env's settings, with the benchmark's prefix and display."""
    shown = subprocess.run(["bash", "-c", '. "$0/scripts/wine-env"; env -0', paths.ROOT],
                           check=True, capture_output=True).stdout
    env = dict(item.split("=", 1) for item in shown.decode().split("\0") if "=" in item)
    env.update(WINEPREFIX=PREFIX, DISPLAY=display)
    return env


def make_prefix(env):
    """The benchmark's prefix, made once. Wine sets TEMP and TMP of every
    program from the registry, whatever the environment says; here the
    registry takes them from TARVEX_BENCH_TEMP, so that each run names its own."""
    ready = os.path.join(PREFIX, ".tarvex-bench-ready")
    if os.path.exists(ready):
        return
    print("bench loader: making %s (once)" % PREFIX, flush=True)
    shutil.rmtree(PREFIX, ignore_errors=True)
    subprocess.run(["wineboot", "-i"], env=env, capture_output=True)
    for name in ("TEMP", "TMP"):
        subprocess.run(["wine", "reg", "add", r"HKCU\Environment", "/v", name, "/t", "REG_EXPAND_SZ",
                        "/d", "%TARVEX_BENCH_TEMP%", "/f"], env=env, check=True, capture_output=True)
    subprocess.run(["wineserver", "-w"], env=env)
    open(ready, "w").close()


class Runner:
    """Runs installers in fresh TEMP folders and checks what they leave."""

    def __init__(self, env):
        self.env = env
        self.run_folder = os.path.join(WORK, "run")
        self.temp = os.path.join(self.run_folder, "temp")
        self.record = os.path.join(self.run_folder, "engine.txt")

    def run(self, exe, files, launches_engine, check_bytes):
        shutil.rmtree(self.run_folder, ignore_errors=True)
        os.makedirs(self.temp)
        os.sync()  # no earlier run's writes left to compete with this one's
        env = dict(self.env, TARVEX_BENCH_TEMP=harness.wine_path(self.temp),
                   TARVEX_ENGINE_RECORD=harness.wine_path(self.record))
        start = time.perf_counter()
        done = subprocess.run(["wine", exe], env=env, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL)
        seconds = time.perf_counter() - start
        if done.returncode != 0:
            sys.exit("bench loader: %s ended with exit code %d" % (exe, done.returncode))
        for name, data in files.items():
            path = os.path.join(self.temp, name)
            if not os.path.exists(path) or os.path.getsize(path) != len(data):
                sys.exit("bench loader: %s did not leave %s whole in TEMP" % (exe, name))
            if check_bytes and open(path, "rb").read() != data:
                sys.exit("bench loader: %s wrote %s wrong" % (exe, name))
        if launches_engine:
            self.wait_for_engine(exe)
        return seconds

    def wait_for_engine(self, exe):
        deadline = time.monotonic() + 60
        while not os.path.exists(self.record):
            if time.monotonic() > deadline:
                sys.exit("bench loader: the engine that %s started left no record" % exe)
            time.sleep(0.005)


def loader_carries():
    """Prints what the loader carries; the loader-like extractor built as the
    loader's code is (None where it cannot be built)."""
    flags = loader_code.loader_flags(BIN)
    later = later_instructions_in_pe(paths.LOADER)
    print("TARVEX.EXE: %d bytes; its code generated with %s; instructions the 80386 lacks in "
          "its code sections: %d" % (os.path.getsize(paths.LOADER),
                                     " ".join(flags) if flags else "(no win32 build)", len(later)))
    extractor = None
    if flags is not None:
        extractor = loader_code.build_core_program(
            paths.ROOT, os.path.join(WORK, "i686"), flags,
            os.path.join(paths.ROOT, "tests", "lib", "red_extract.cpp"))
    if extractor is None:
        print("bench loader: no i686 build of red_extract (the win32 build and g++-multilib are "
              "needed); no instruction counts")
    return extractor


def count_instructions(extractor, library, files):
    """Prints the instructions of red_extract (as the loader is built) writing
    the form's files from its library."""
    if extractor is None:
        return
    out = os.path.join(WORK, "extracted")
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    count, _ = loader_code.instructions([extractor, library, out])
    shutil.rmtree(out)
    produced = sum(map(len, files.values()))
    print("loader's own work (red_extract as the loader is built, i686), cachegrind: "
          "%d instructions, %.2f per output byte" % (count, count / produced))


def measure(runner, form, files, installers, rounds, extractor):
    """Runs the form's four installers in rounds and prints their medians, the
    instructions of the loader's own work and the two ratios."""
    kinds = [("LOADER", files, True), ("NSIS", files, False), ("LOADER0", {}, True),
             ("NSIS0", {}, False)]
    times = {kind: [] for kind, _, _ in kinds}
    for round_number in range(rounds + 1):
        for kind, expected, engine in kinds:
            seconds = runner.run(installers[kind], expected, engine, check_bytes=round_number == 0)
            if round_number > 0:  # the first round warms the caches and Wine
                times[kind].append(seconds)
    median = {kind: statistics.median(t) for kind, t in times.items()}
    sizes = ", ".join("%s %d bytes" % (k.lower(), os.path.getsize(installers[k])) for k in ("LOADER", "NSIS"))
    print()
    print("%s: %d files, %d bytes; installers: %s" % (form, len(files), sum(map(len, files.values())), sizes))
    print("median seconds of %d runs: loader %.4f, NSIS %.4f, empty loader %.4f, empty NSIS %.4f"
          % (rounds, median["LOADER"], median["NSIS"], median["LOADER0"], median["NSIS0"]))
    count_instructions(extractor, installers["LIBRARY"], files)
    print("loader wall ratio to NSIS: %.2f" % (median["LOADER"] / median["NSIS"]))
    print("loader wall ratio to NSIS net of process start: %.2f"
          % ((median["LOADER"] - median["LOADER0"]) / (median["NSIS"] - median["NSIS0"])))


def main():
    rounds = int(sys.argv[1]) if len(sys.argv) > 1 else 7
    if rounds < 5:
        sys.exit("bench loader: at least 5 rounds")
    for tool in ("makensis", "wine", "wineserver", "Xvfb", "valgrind"):
        if shutil.which(tool) is None:
            sys.exit("bench loader: %s is not installed (scripts/bootstrap)" % tool)
    os.makedirs(WORK, exist_ok=True)
    forms = payloads()
    installers = {form: build_installers(form, files) for form, files in forms.items()}
    extractor = loader_carries()
    xvfb, display = harness.start_xvfb()
    env = wine_environment(display)
    server = desktop = None
    try:
        make_prefix(env)
        # One Wine server and one desktop process for every run, as on a
        # desktop where Wine is in use: otherwise a run would pay, now and
        # then, for starting the desktop process that the last one let end.
        server = subprocess.Popen(["wineserver", "-f", "-p"], env=env)
        desktop = subprocess.Popen(["wine", "explorer.exe", "/desktop"], env=env,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        runner = Runner(env)
        for form in ("small files", "two members"):
            measure(runner, form, forms[form], installers[form], rounds, extractor)
    finally:
        if server is not None:
            subprocess.run(["wineserver", "-k"], env=env)  # the benchmark's own prefix only
            server.wait()
            if desktop is not None:
                desktop.wait()
        xvfb.terminate()
        xvfb.wait()
        shutil.rmtree(os.path.join(WORK, "run"), ignore_errors=True)


if __name__ == "__main__":
    main()
