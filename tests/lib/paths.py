"""Where everything a test needs lies: the checkout, the builds, the finished
loader and redtool, the scratch folder and the Wine prefix.

Run by ctest, the test's environment names the builds (TARVEX_OUT,
TARVEX_HOST_BIN, ...); run by hand with no environment, the defaults are this
checkout's own builds. Both come from scripts/paths, and the Wine prefix from
scripts/wine-env, so that the shell scripts and the tests never disagree, and
TARVEX_WINE_VERSION picks the prefix everywhere.

    import paths
    paths.REDTOOL, paths.LOADER, paths.WIN32_BIN
    paths.wine_prefix()          # the prefix of this run's Windows version
"""

import os
import subprocess

_HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.environ.get("TARVEX_ROOT") or os.path.normpath(os.path.join(_HERE, "..", ".."))
SCRIPTS = os.path.join(ROOT, "scripts")

_NAMES = ("TARVEX_HOST_BIN", "TARVEX_WIN32_BIN", "TARVEX_DOS_BIN", "TARVEX_OUT", "TARVEX_SCRATCH")


def _shell_values(script: str, names) -> dict:
    """The values that sourcing scripts/SCRIPT gives the named variables."""
    shown = subprocess.run(
        ["bash", "-c", 'root=$1; shift; . "$root/scripts/paths"; . "$root/scripts/$0" || exit 1;'
         ' for name; do printf "%s\\0" "${!name}"; done', script, ROOT, *names],
        check=True, capture_output=True, text=True).stdout
    return dict(zip(names, shown.split("\0")))


_built = _shell_values("paths", _NAMES)
HOST_BIN = _built["TARVEX_HOST_BIN"]
WIN32_BIN = _built["TARVEX_WIN32_BIN"]
DOS_BIN = _built["TARVEX_DOS_BIN"]
OUT = _built["TARVEX_OUT"]
SCRATCH = _built["TARVEX_SCRATCH"]

LOADER = os.path.join(OUT, "TARVEX.EXE")
# The redtool under test: the Linux build's, or the one TARVEX_REDTOOL names
# (ctest names another build's for the redtool tier run against it).
REDTOOL = os.environ.get("TARVEX_REDTOOL") or os.path.join(OUT, "redtool")
# Which build that is: "linux", or the name ctest gives another (plain).
REDTOOL_BUILD = os.environ.get("TARVEX_REDTOOL_BUILD") or "linux"
# Its build tree: the host build's, or the sub-build of that name inside it.
REDTOOL_TREE = HOST_BIN if REDTOOL_BUILD == "linux" else os.path.join(HOST_BIN, REDTOOL_BUILD)


def host_program(*parts: str) -> str:
    """A program of the host build, by its folder and name under it."""
    return os.path.join(HOST_BIN, *parts)


def win32_program(*parts: str) -> str:
    """A program of the win32 build, by its folder and name under it."""
    return os.path.join(WIN32_BIN, *parts)


def wine_prefix() -> str:
    """The Wine prefix of this run: build/wineprefix, or the one made for
    TARVEX_WINE_VERSION (scripts/wine-env says which)."""
    return _shell_values("wine-env", ("WINEPREFIX",))["WINEPREFIX"]


def scratch(name: str) -> str:
    """A folder of the given name under build/scratch, made if need be."""
    path = os.path.join(SCRATCH, name)
    os.makedirs(path, exist_ok=True)
    return path
