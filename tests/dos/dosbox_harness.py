"""Runs the finished TARVEX.EXE from DOS in DOSBox, headless, and reads back
what happened.

Drive A: holds our runner (RUN.COM), TARVEX.EXE and the result files; the
stub never searches A:, so the tools cannot be mistaken for a drive under
test. The runner stuffs the keystrokes, redirects the stub's standard output
and error streams to A:\\OUT.TXT and A:\\ERR.TXT and records the exit code and
the current directory after the run in A:\\RC.TXT. The fake WIN.COM records
its command tail, its current directory and its own path in A:\\WINCMD.TXT.
"""
import os
import shutil
import subprocess
import tempfile
from dataclasses import dataclass

import deadline
import paths

DOS_BIN = paths.DOS_BIN
OUT_DIR = paths.OUT


def dos_program(name):
    return os.path.join(DOS_BIN, name)


def finished_loader():
    return os.path.join(OUT_DIR, "TARVEX.EXE")


def fake_windows():
    with open(dos_program("WIN.COM"), "rb") as f:
        return f.read()


def unstartable_windows():
    """An MS-DOS program that asks for more memory than DOS can give, so that
    DOS refuses to run it."""
    header = bytearray(32)
    header[0:2] = b"MZ"
    header[2:4] = (32).to_bytes(2, "little")   # bytes in the last page
    header[4:6] = (1).to_bytes(2, "little")    # pages
    header[8:10] = (2).to_bytes(2, "little")   # header paragraphs
    header[10:12] = (0xFFFF).to_bytes(2, "little")  # minimum extra paragraphs
    header[12:14] = (0xFFFF).to_bytes(2, "little")
    return bytes(header)


@dataclass
class Drive:
    letter: str
    path: str           # a folder, or for kind "floppy" an image file
    kind: str = "dir"   # "dir", "cdrom" or "floppy"


@dataclass
class DosRun:
    out: str            # the stub's standard output, CR LF as "\n"
    err: str            # its error stream, likewise
    exit_code: int      # None when DOS could not start it
    cwd: str            # drive and directory current after the run
    windows: dict       # what the fake WIN.COM recorded, or None


def _read_text(path):
    if not os.path.exists(path):
        return None
    with open(path, "rb") as f:
        return f.read().decode("latin-1").replace("\r\n", "\n")


def _fields(text):
    values = {}
    for line in (text or "").splitlines():
        key, _, value = line.partition("=")
        values[key] = value
    return values


def run_stub(workdir, drives, arguments="", keys="-", start_dir=""):
    """Starts A:\\[start_dir\\]TARVEX.EXE with arguments from A:\\[start_dir].
    keys: "-" for none, else letters for RUN.COM (E Esc, S space, X x)."""
    a = os.path.join(workdir, "a")
    target = os.path.join(a, start_dir) if start_dir else a
    os.makedirs(target, exist_ok=True)
    shutil.copy(dos_program("RUN.COM"), os.path.join(a, "RUN.COM"))
    shutil.copy(finished_loader(), os.path.join(target, "TARVEX.EXE"))
    for name in ("OUT.TXT", "ERR.TXT", "RC.TXT", "WINCMD.TXT"):
        if os.path.exists(os.path.join(a, name)):
            os.remove(os.path.join(a, name))
    own = "A:\\" + (start_dir.upper() + "\\" if start_dir else "") + "TARVEX.EXE"

    autoexec = [f'mount a "{a}"']
    for d in drives:
        if d.kind == "floppy":
            autoexec.append(f'imgmount {d.letter} "{d.path}" -t floppy')
        elif d.kind == "cdrom":
            autoexec.append(f'mount {d.letter} "{d.path}" -t cdrom')
        else:
            autoexec.append(f'mount {d.letter} "{d.path}"')
    autoexec.append("a:")
    if start_dir:
        autoexec.append(f"cd \\{start_dir}")
    autoexec.append(f"A:\\RUN.COM {keys} {own} {arguments}".rstrip())
    autoexec.append("exit")
    conf = os.path.join(workdir, "dosbox.conf")
    with open(conf, "w") as f:
        f.write("[sdl]\noutput=surface\n[mixer]\nnosound=true\n[cpu]\ncycles=max\n"
                "[autoexec]\n" + "\n".join(autoexec) + "\n")

    env = dict(os.environ, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy", HOME=workdir)
    try:
        done = subprocess.run(["dosbox", "-conf", conf, "-noconsole"], env=env,
                              cwd=workdir, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                              timeout=deadline.HANG)
    except subprocess.TimeoutExpired:
        raise AssertionError(f"DOSBox did not finish within {deadline.HANG} s: the stub hangs "
                             "or waits for a key") from None
    if done.returncode != 0:
        raise AssertionError(f"DOSBox ended with {done.returncode}:\n"
                             + done.stdout.decode("latin-1", "replace"))

    result = _fields(_read_text(os.path.join(a, "RC.TXT")))
    if "exit" not in result and "exec-error" not in result:
        raise AssertionError("the runner left no result; DOSBox said:\n"
                             + done.stdout.decode("latin-1", "replace"))
    wincmd = _read_text(os.path.join(a, "WINCMD.TXT"))
    return DosRun(out=_read_text(os.path.join(a, "OUT.TXT")) or "",
                  err=_read_text(os.path.join(a, "ERR.TXT")) or "",
                  exit_code=int(result["exit"]) if "exit" in result else None,
                  cwd=result.get("cwd", ""),
                  windows=_fields(wincmd) if wincmd is not None else None)


def make_tree(root, tree):
    """Makes folders and files under root from a dict (name -> bytes or dict)."""
    os.makedirs(root, exist_ok=True)
    for name, item in tree.items():
        path = os.path.join(root, name)
        if isinstance(item, dict):
            make_tree(path, item)
        else:
            with open(path, "wb") as f:
                f.write(item)


def examined_paths(err):
    """The directories the stub announced, in order."""
    marker = "Examining Path: "
    paths = []
    for piece in err.split("\r"):
        if piece.startswith(marker):
            paths.append(piece[len(marker):].rstrip(" "))
    return paths


SEARCH_BANNER = ("Searching for Microsoft Windows(tm)\n"
                 "  Press [Esc] to abort this install program.\n")


def rerun_help(reason, own_path):
    return ("\n\n" + reason + "\a"
            "Please re-run this program by running Microsoft Windows(tm) and specifying\n"
            "this program on the command-line to Windows.  For example, if your machine\n"
            "has Windows installed in the subdirectory \"C:\\WIN31\", you should type\n"
            f"\"C:\\WIN31\\WIN.COM {own_path}\"\n"
            "\n"
            "Alternatively, you may run Windows and then execute a File-Run command\n"
            "from the Program Manager to run this program.\n")


class Workdir:
    """A temporary folder for one DOSBox run."""

    def __enter__(self):
        self.path = tempfile.mkdtemp(prefix="tarvex-dos-")
        return self.path

    def __exit__(self, *exc):
        shutil.rmtree(self.path, ignore_errors=True)
