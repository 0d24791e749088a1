"""The one way the Python tests run redtool (the loader runs through the
Wine harness, harness.run).

    from runner import redtool, start_redtool, UTF8
    r = redtool("list", "--json", path)           # to its end: CompletedProcess
    r = redtool("list", path, env=UTF8, text=False)
    p = start_redtool("extract", "-", stdin=subprocess.PIPE)   # Popen

redtool() captures standard output and error (text by default; text=False
gives bytes) unless stdout or stderr are given, and waits at most the hang
deadline. Its other keywords are subprocess.run's. start_redtool() takes
Popen's keywords and captures nothing unless asked.

TARVEX_REDTOOL names another program to run in the build's redtool's place;
one whose name ends in ".exe" (redtool built for Windows) runs under Wine
through scripts/wine-run. So one variable points every redtool test at it:

    TARVEX_REDTOOL=build/out/redtool.exe scripts/test -L redtool
"""

import os
import subprocess

import deadline
import paths

# The environment of a run in the C.UTF-8 locale.
UTF8 = dict(os.environ, LC_ALL="C.UTF-8")


def program() -> str:
    """The redtool that the tests run."""
    return os.environ.get("TARVEX_REDTOOL") or paths.REDTOOL


def command(*args) -> list:
    """The command line of a redtool run with args (each made a string)."""
    chosen = program()
    under = [os.path.join(paths.SCRIPTS, "wine-run")] if chosen.lower().endswith(".exe") else []
    return [*under, chosen, *map(str, args)]


def redtool(*args, text=True, timeout=deadline.HANG, **kw) -> subprocess.CompletedProcess:
    """A redtool run to its end."""
    if "stdout" not in kw and "stderr" not in kw:
        kw["capture_output"] = True
    return subprocess.run(command(*args), text=text, timeout=timeout, **kw)


def start_redtool(*args, **kw) -> subprocess.Popen:
    """A redtool run that the test talks to while it runs."""
    return subprocess.Popen(command(*args), **kw)
