"""Runs win32 programs under Wine and reads the message boxes they show.

The work is done by the win32 harness program (tests/lib/harness.cpp),
started through scripts/wine-run. It starts the program, finds each message box
of the program's process, records its title, text, icon and style, presses OK,
and reports the exit code.

    import harness
    result = harness.run(exe, ["-x"], env={"TEMP": r"C:\\TEMP"}, cwd=some_dir)
    result.exit_code          # the program's exit code
    result.boxes[0].title     # "Tarvex Error"
    result.boxes[0].text      # the box's text, line breaks as "\\n"
    result.boxes[0].stop_icon # the box shows the stop icon
    result.boxes[0].topmost   # a system-modal box stays on top
    result.timed_out          # the program was killed at the timeout

While a box is up, on_box(box) is called and the box stays open until it
returns, so a test can look at the display meanwhile (screenshot()). Each
Python process gets a display of its own (a private Xvfb), so that boxes of
tests that run in parallel never cover one another, and the harness runs the
program on a Wine desktop of that display's own (see harness.cpp).

Paths: program, cwd and the values given in env may be Unix paths (turned into
Wine paths on drive Z:, which Wine maps to /) or Windows paths, used as they
stand. wine_path() does the conversion for other texts. The harness passes
them, the command line and the environment on as Unicode, so they may hold
any character; short_path() tells the short (8.3) form Wine gives a path.

Wine runs in the C.UTF-8 locale whatever the caller's (scripts/wine-run), so
the programs' ANSI code page is 1252.
"""

import atexit
import json
import os
import subprocess
import tempfile
import threading
from dataclasses import dataclass, field
from typing import Callable, List, Mapping, Optional, Sequence

import deadline
import paths

ROOT = paths.ROOT
WINE_RUN = os.path.join(paths.SCRIPTS, "wine-run")


def _screen():
    """The virtual screen of every run, as scripts/wine-env sets it: (width,
    height, depth)."""
    shown = subprocess.run(
        ["bash", "-c", 'root=$1; . "$root/scripts/wine-env"; echo "$TARVEX_SCREEN_SIZE $TARVEX_SCREEN_DEPTH"',
         "wine-env", ROOT], check=True, capture_output=True, text=True).stdout.split()
    width, height = shown[0].split("x")
    return int(width), int(height), int(shown[1])


SCREEN_WIDTH, SCREEN_HEIGHT, SCREEN_DEPTH = _screen()


@dataclass
class Box:
    """A message box as it was shown."""
    title: str
    text: str
    stop_icon: bool
    topmost: bool
    owned: bool = False
    buttons: List[str] = field(default_factory=list)
    rect: List[int] = field(default_factory=list)  # left, top, right, bottom


@dataclass
class Window:
    """A visible top-level window of the program that is not a message box."""
    cls: str
    title: str
    topmost: bool
    rect: List[int] = field(default_factory=list)


@dataclass
class Result:
    exit_code: Optional[int]
    boxes: List[Box]
    timed_out: bool
    windows: List[Window] = field(default_factory=list)
    stderr: str = ""


def harness_exe() -> str:
    """The harness program of the win32 build."""
    return paths.win32_program("tests", "lib", "harness.exe")


def wine_path(path: str) -> str:
    """A Unix path as Wine sees it (Z: is /); a Windows path stays as it is."""
    if len(path) >= 2 and path[1] == ":" or path.startswith("\\"):
        return path
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def short_path(path: str) -> Optional[str]:
    """The short (8.3) form that Wine gives a path (a Unix or Windows path),
    or None when it gives none."""
    shown = subprocess.run([WINE_RUN, harness_exe(), "--short-path", wine_path(path)],
                           env=dict(os.environ, DISPLAY=display()), capture_output=True,
                           text=True, encoding="utf-8", errors="replace", timeout=deadline.HANG)
    for line in shown.stdout.splitlines():
        if line.startswith("{"):
            return json.loads(line)["short"]
    raise RuntimeError(f"the harness failed (exit {shown.returncode}): {shown.stderr.strip()}")


def _is_unix_path(value: str) -> bool:
    return value.startswith("/")


# ---- The display ----------------------------------------------------------

def start_xvfb(depth: int = None):
    """A private Xvfb of the run's screen size and the given depth (the run's
    own by default): (process, display name). The caller stops the process."""
    read_end, write_end = os.pipe()
    process = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_end), "-screen", "0",
         f"{SCREEN_WIDTH}x{SCREEN_HEIGHT}x{depth or SCREEN_DEPTH}", "-nolisten", "tcp"],
        pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    with os.fdopen(read_end, "rb") as pipe:
        number = pipe.readline().decode().strip()
    if not number:
        process.kill()
        raise RuntimeError("Xvfb did not start")
    return process, ":" + number


_display = None
_xvfb = None


def display() -> str:
    """The X display of this process's Wine runs: a private Xvfb started on
    first use (TARVEX_HARNESS_DISPLAY names one to use instead)."""
    global _display, _xvfb
    if _display:
        return _display
    chosen = os.environ.get("TARVEX_HARNESS_DISPLAY")
    if chosen:
        _display = chosen
        return _display
    _xvfb, _display = start_xvfb(SCREEN_DEPTH)
    atexit.register(_stop_display)
    return _display


def _stop_display():
    if _xvfb and _xvfb.poll() is None:
        _xvfb.terminate()
        _xvfb.wait(timeout=deadline.HANG)


def screenshot(path: str) -> str:
    """Saves the whole display as an image file (PNG by its name); returns path."""
    subprocess.run(["import", "-window", "root", path], check=True,
                   env=dict(os.environ, DISPLAY=display()),
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=deadline.HANG)
    return path


# ---- Running a program ----------------------------------------------------

def run(program: str, args: Sequence[str] = (), env: Optional[Mapping[str, str]] = None,
        cwd: Optional[str] = None, timeout: float = deadline.HANG, hold: Optional[float] = None,
        on_box: Optional[Callable[[Box], None]] = None, cmdline: Optional[str] = None,
        unset: Sequence[str] = (), press: bool = True,
        box_timeout: Optional[float] = None) -> Result:
    """Runs a win32 program under Wine and answers its message boxes.

    program  the .exe (Unix or Windows path)
    args     its arguments, quoted for it as the C run-time library reads them
    cmdline  instead of args: the whole command line, used as it stands
    env      variables to set in its environment (values that are Unix paths
             are turned into Wine paths); unset: variables to remove
    cwd      its working directory
    timeout  seconds after which the program is killed (Result.timed_out); by
             default the deadline that only a hang reaches
    box_timeout  seconds after its first box appeared the program is killed
    hold     seconds each box stays open before OK is pressed
    on_box   called with each Box while it is up; OK is pressed after it returns
    press    False leaves the boxes open (the run then ends at the timeout)

    The run ends when the program has ended and so have the programs it
    started (the engine): what they leave behind is all there.
    """
    command = [WINE_RUN, harness_exe(), "--timeout", str(int(timeout * 1000))]
    if cmdline is not None:
        command += ["--cmdline", cmdline]
    for name, value in (env or {}).items():
        command += ["--env", f"{name}={wine_path(value) if _is_unix_path(value) else value}"]
    for name in unset:
        command += ["--unset", name]
    if cwd is not None:
        command += ["--cwd", wine_path(cwd)]
    if hold is not None:
        command += ["--hold", str(int(hold * 1000))]
    if not press:
        command += ["--no-press"]
    if box_timeout is not None:
        command += ["--box-timeout", str(int(box_timeout * 1000))]
    release_dir = None
    release = None
    if on_box is not None:
        release_dir = tempfile.TemporaryDirectory(prefix="harness-")
        release = os.path.join(release_dir.name, "release")
        command += ["--hold-until", wine_path(release)]
    command += ["--", wine_path(program), *args]

    process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                               env=dict(os.environ, DISPLAY=display()), text=True,
                               encoding="utf-8", errors="replace")
    # The harness kills the program at the timeout; this guard, with room for
    # Wine's start-up, kills the harness itself should Wine hang.
    guard = threading.Timer(timeout + deadline.HANG, process.kill)
    guard.start()
    boxes, windows = [], []
    exit_code, timed_out = None, False
    try:
        for line in process.stdout:
            if not line.startswith("{"):
                continue  # the program's own output, if it writes any
            event = json.loads(line)
            kind = event.get("event")
            if kind == "box":
                box = Box(event["title"], event["text"], event["stop_icon"], event["topmost"],
                          event.get("owned", False), event.get("buttons", []),
                          event.get("rect", []))
                boxes.append(box)
                if on_box is not None:
                    try:
                        on_box(box)
                    finally:
                        open(release, "w").close()
            elif kind == "window":
                windows.append(Window(event["class"], event["title"], event["topmost"],
                                      event.get("rect", [])))
            elif kind == "exit":
                exit_code, timed_out = event["code"], event["timed_out"]
        stderr = process.communicate()[1]
    finally:
        guard.cancel()
        if release_dir is not None:
            release_dir.cleanup()
    if exit_code is None:
        raise RuntimeError(f"the harness failed (exit {process.returncode}): {stderr.strip()}")
    return Result(exit_code, boxes, timed_out, windows, stderr)
