"""What the end-to-end tests of the loader share: a work folder per test with
its own TEMP directory and setup directory, installers written there from the
build's TARVEX.EXE, runs through the Wine harness, and the test engine's record
of how it was started."""

import contextlib
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
from typing import Dict, Optional, Sequence

import draw_splash  # the BMP writer
import harness
import paths
import redlib

WIN32_BIN = paths.WIN32_BIN
ENGINE_EXE = paths.win32_program("tests", "lib", "test_engine.exe")
HOLD_FILE_EXE = paths.win32_program("tests", "lib", "hold_file.exe")

PREFIX = "Tarvex Error: Unable to complete the installation process.  "
FATAL_TITLE = "Tarvex Error"
DECOMPRESS_FATAL = "Fatal error in Tarvex: Unable to complete installation"
SHOW_MAXIMIZED = 3

_engine = None


def engine_bytes() -> bytes:
    """The test engine, placed as the launcher member."""
    global _engine
    if _engine is None:
        with open(ENGINE_EXE, "rb") as f:
            _engine = f.read()
    return _engine


def win(path: str) -> str:
    """A Unix path as the loader sees it under Wine."""
    return harness.wine_path(path)


def _clear_small_drive(mount: str, link: str) -> None:
    """Takes away a test drive: its drive link (only when it points at this
    mount folder: a drive mapped by anyone else is never touched), the tmpfs
    mounted there (lazily, should a process still hold it) and the folder."""
    if os.path.islink(link):
        if os.readlink(link) != mount:
            raise RuntimeError(f"drive {os.path.basename(link)} is already mapped to {os.readlink(link)}")
        os.remove(link)
    elif os.path.lexists(link):
        raise RuntimeError(f"drive {os.path.basename(link)} is already mapped")
    while os.path.ismount(mount):
        if subprocess.run(["umount", mount], stderr=subprocess.DEVNULL).returncode != 0:
            subprocess.run(["umount", "-l", mount], check=True)
    if os.path.isdir(mount):
        shutil.rmtree(mount)


class LoaderTest(unittest.TestCase):
    """Each test gets work/temp (its TEMP directory) and work/setup (where its
    installer lies), both removed afterwards."""

    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="tarvex-e2e-")
        self.addCleanup(shutil.rmtree, self.work, True)
        self.temp = os.path.join(self.work, "temp")
        self.setup_dir = os.path.join(self.work, "setup")
        os.mkdir(self.temp)
        os.mkdir(self.setup_dir)
        self.record_path = os.path.join(self.work, "engine.txt")

    # ---- Installers and runs ----------------------------------------------

    def installer(self, library: bytes, count=None, name: str = "SETUP.EXE",
                  directory: Optional[str] = None) -> str:
        path = os.path.join(directory or self.setup_dir, name)
        return redlib.write_installer(path, library, count)

    def run_loader(self, exe: str, temp: Optional[str] = None, args: Optional[str] = None,
                   unset_temp: bool = False, timeout: float = 60,
                   on_box=None, cmdline: Optional[str] = None) -> harness.Result:
        """Runs the installer with TEMP set to temp (a Windows path; the test's
        TEMP directory by default) and args as the text after its name, or
        with cmdline as its whole command line; on_box is called with each box
        while it is up."""
        env = {"TARVEX_ENGINE_RECORD": self.record_path}
        if not unset_temp:
            env["TEMP"] = win(self.temp) if temp is None else temp
        if cmdline is None and args is not None:
            cmdline = f'"{win(exe)}" {args}'
        result = harness.run(exe, env=env, cmdline=cmdline, cwd=self.work,
                             unset=["TEMP"] if unset_temp else (), timeout=timeout,
                             on_box=on_box)
        self.assertFalse(result.timed_out, "the loader did not end")
        return result

    def map_small_drive(self, letter: str, size: str) -> str:
        """Mounts a tmpfs of size at build/scratch/drive-LETTER and maps it as
        drive LETTER of this run's Wine prefix for the rest of the test; both
        are undone afterwards. What a killed run left of the same drive (a
        mount, the folder, the drive link) is cleared first, so that the next
        run starts clean. Skips the test where mounting is not allowed."""
        if os.geteuid() != 0:
            self.skipTest("mounting a tmpfs needs root")
        # The drive goes into this run's Wine prefix, made here if need be.
        subprocess.run([os.path.join(paths.SCRIPTS, "wine-prefix")], check=True,
                       stdout=subprocess.DEVNULL)
        mount = os.path.join(paths.scratch("drives"), "drive-" + letter)
        link = os.path.join(paths.wine_prefix(), "dosdevices", letter + ":")
        _clear_small_drive(mount, link)
        os.mkdir(mount)
        self.addCleanup(_clear_small_drive, mount, link)
        mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", f"size={size}", "tmpfs", mount],
                                 stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        if mounted.returncode != 0:
            self.skipTest(f"this machine does not let a test mount a tmpfs: {mounted.stdout}")
        os.symlink(mount, link)
        return mount

    @contextlib.contextmanager
    def held_open(self, path: str):
        """While the block runs, another Wine process (tests/lib/hold_file)
        holds the file at path (made when missing) open without sharing, as
        another installation holds its synchronisation file."""
        self.holders = getattr(self, "holders", 0) + 1
        release = os.path.join(self.work, f"release-{self.holders}")
        holder = subprocess.Popen(
            [os.path.join(paths.SCRIPTS, "wine-run"), HOLD_FILE_EXE, win(path), win(release)],
            env=dict(os.environ, DISPLAY=harness.display()),
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            deadline = time.monotonic() + 60
            while not os.path.exists(release + ".ready"):
                self.assertIsNone(holder.poll(), "the holder ended early")
                self.assertLess(time.monotonic(), deadline, "the holder did not start")
                time.sleep(0.05)
            yield
        finally:
            open(release, "w").close()
            holder.wait(timeout=60)
        self.assertEqual(holder.returncode, 0)

    def start_afresh(self, temp: Optional[str] = None):
        """Before another run in the same test: its TEMP directory (the
        test's by default) emptied, the engine's record gone."""
        temp = temp or self.temp
        for name in os.listdir(temp):
            os.remove(os.path.join(temp, name))
        if os.path.exists(self.record_path):
            os.remove(self.record_path)

    # ---- What happened ------------------------------------------------------

    def splash_windows(self, result: harness.Result):
        """The splash windows the run showed."""
        return [w for w in result.windows if w.cls.lower() == "static" and w.title == "intro"]

    def engine_record(self, wait: float = 30) -> Dict[str, str]:
        """The test engine's record; the loader does not wait for the engine,
        so the record may come a moment after the loader's exit."""
        deadline = time.monotonic() + wait
        while not os.path.exists(self.record_path):
            if time.monotonic() > deadline:
                self.fail("the engine was not started")
            time.sleep(0.05)
        with open(self.record_path, encoding="latin-1") as f:
            lines = f.read().splitlines()
        return dict(line.split("=", 1) for line in lines)

    def temp_files(self, directory: Optional[str] = None) -> Dict[str, bytes]:
        directory = directory or self.temp
        files = {}
        for name in os.listdir(directory):
            with open(os.path.join(directory, name), "rb") as f:
                files[name] = f.read()
        return files

    def assert_launched(self, result: harness.Result, command_line: str) -> Dict[str, str]:
        """A run that ended well: no box, exit code 0, the engine started
        maximised with exactly this command line."""
        self.assertEqual([b.text for b in result.boxes], [])
        self.assertEqual(result.exit_code, 0)
        record = self.engine_record()
        self.assertEqual(record["cmdline"], command_line)
        self.assertEqual(record["show_flag"], "1")
        self.assertEqual(int(record["show"]), SHOW_MAXIMIZED)
        return record

    def assert_fatal(self, result: harness.Result, text: str, engine_started: bool = False,
                     on_screen: bool = True):
        """A run that ended in one stop box with this text and exit code 1.
        A text with a long unbroken path makes a box wider than the screen,
        whose icon cannot be looked at: on_screen=False leaves the icon out."""
        self.assertEqual([(b.title, b.text) for b in result.boxes], [(FATAL_TITLE, text)])
        if on_screen:
            self.assertTrue(result.boxes[0].stop_icon)
        self.assertEqual(result.exit_code, 1)
        if not engine_started:
            time.sleep(0.2)
            self.assertFalse(os.path.exists(self.record_path), "the engine was started")

    # ---- Texts the loader composes -----------------------------------------

    def temp_dir(self) -> str:
        return win(self.temp) + "\\"

    def exe_dir(self) -> str:
        return win(self.setup_dir) + "\\"

    def launcher_form(self, args: str = "", temp_dir: Optional[str] = None,
                      exe_dir: Optional[str] = None) -> str:
        return f"{temp_dir or self.temp_dir()}VELMOTOR.EXE -s {exe_dir or self.exe_dir()} {args}"

    def data_form(self, args: str = "", temp_dir: Optional[str] = None,
                  temp_variable: Optional[str] = None) -> str:
        temp_variable = win(self.temp) if temp_variable is None else temp_variable
        return f"{temp_dir or self.temp_dir()}VELMOTOR.EXE -s {temp_variable} {args}"


def engine_member(name: str = "V32.EXE", **fields) -> bytes:
    """The test engine as a compressed member."""
    return redlib.compressed(name, engine_bytes(), **fields)


def corrupted_in_loop(own_path: str, expected: int, found: int) -> str:
    return (f'{PREFIX}The file "{own_path}" appears to be corrupted.  '
            f"Expected {expected} files.  Only found {found} files.")


def corrupted_in_scan(own_path: str, expected: int, found: int) -> str:
    return (f'{PREFIX}The file "{own_path}" appears to be corrupted.\n\n'
            f"Expected {expected} files.  Only found {found} files.")


def missing_engine(own_path: str) -> str:
    return f'{PREFIX}Error finding installation engine within "{own_path}".\n'


def refused(command_line: str) -> str:
    return f'{PREFIX}Windows NT/95 refused to execute the command "{command_line}".'


def marked_for_deletion(name: str) -> str:
    return (f'{PREFIX}File "{name}" is marked for deletion.  It appears that you have added a '
            ".RED file without first packing it.")


def stopper(name: str = "STOP.DAT") -> bytes:
    """A member that ends the run in a fatal box when the loop reaches it,
    holding up whatever is on the screen: marked_for_deletion(name)."""
    return redlib.stored(name, b"not packed", storage_code=redlib.MARKED_FOR_DELETION)


def small_bitmap(width: int = 64, height: int = 48) -> bytes:
    """A 24-bit bitmap file that the loader shows as its splash."""
    with tempfile.TemporaryDirectory() as d:
        path = draw_splash.write_bmp(os.path.join(d, "intro.bmp"), width, height, 24,
                                     lambda x, y: ((x * 4) % 256, (y * 5) % 256, 128))
        with open(path, "rb") as f:
            return f.read()

