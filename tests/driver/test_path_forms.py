"""The forms of TEMP and of the installer's own path that the Windows people
run today give: names outside the ANSI code page (1252 here), a long TEMP
with a splash, TEMP on a share or in the system's \\\\?\\ form, a relative
TEMP. Each class runs its cases with the installer named for one Windows
version (tarvex-VERSION.exe, which Wine runs as that version); ctest runs the
classes side by side.

A path outside the code page is used in its short (8.3) form, which is what
the loader passes on; harness.short_path() tells which one Wine gives it."""

import os
import unittest

import harness
import paths
import redlib
from e2e_support import (PREFIX, LoaderTest, engine_bytes, engine_member, marked_for_deletion,
                         small_bitmap, stopper, win)
from test_temp import cannot_remove

SERVER = "tarvex"  # the server of the shares the tests make


def no_ansi_temp() -> str:
    return (f"{PREFIX}The path that your TEMP environment variable names cannot be written in "
            "this system's ANSI code page, and no short (8.3) name of it was found.  Please set "
            "your TEMP environment variable to a drive and directory whose path uses only "
            "characters of that code page and re-execute this program.")


def no_ansi_installer() -> str:
    return (f"{PREFIX}The path of this installer, its folder or its own name, cannot be written "
            "in this system's ANSI code page, and no short (8.3) name of it was found.  Please "
            "copy the installer to a folder whose path uses only characters of that code page and "
            "run it from there.")


def not_a_full_path(value: str) -> str:
    return (f'{PREFIX}The TEMP directory environment variable "{value}" does not name a full '
            "path.  Please set your TEMP environment variable to a full path, beginning with a "
            "drive letter or a network share, and re-execute this program.")


# A typical library: the engine, a stored and a compressed member.
TEXT = b"a line of the installation's data, many times over\r\n" * 300


def members() -> dict:
    return {"VELMOTOR.EXE": engine_bytes(), "A.DAT": b"stored bytes", "B.DAT": TEXT}


def library() -> bytes:
    return engine_member() + redlib.stored("A.DAT", b"stored bytes") + redlib.compressed("B.DAT", TEXT)


class PathForms(LoaderTest):
    """What the cases share; the classes below name the version."""
    VERSION = ""

    def setUp(self):
        super().setUp()
        self.shares = 0

    def setup_exe(self, library_bytes: bytes, directory=None) -> str:
        return self.installer(library_bytes, name=f"tarvex-{self.VERSION}.exe",
                              directory=directory)

    def folder(self, *parts: str) -> str:
        path = os.path.join(self.work, *parts)
        os.makedirs(path)
        return path

    def short(self, path: str) -> str:
        shown = harness.short_path(path)
        self.assertIsNotNone(shown, f"Wine gives {path} no short form")
        self.assertTrue(shown.isascii(), shown)
        return shown

    def share(self) -> tuple:
        """A new share \\\\tarvex\\NAME of the project's Wine prefix, which Wine
        finds in its unc folder: (its Windows name, the folder behind it)."""
        self.shares += 1
        name = f"s{os.getpid()}-{self.shares}"
        behind = self.folder(f"share{self.shares}")
        server = os.path.join(paths.wine_prefix(), "dosdevices", "unc", SERVER)
        os.makedirs(server, exist_ok=True)
        link = os.path.join(server, name)
        os.symlink(behind, link)
        self.addCleanup(os.remove, link)
        return f"\\\\{SERVER}\\{name}", behind

    def assert_members(self, directory: str):
        self.assertEqual(self.temp_files(directory), members())

    def assert_splash_shown(self, library_bytes: bytes, directory=None, **run):
        """Runs the installer of library_bytes with a last member that stops
        the run in a box, which holds the splash up until it is seen."""
        exe = self.setup_exe(library_bytes + stopper(), directory=directory)
        result = self.run_loader(exe, **run)
        self.assert_fatal(result, marked_for_deletion("STOP.DAT"))
        self.assertEqual(len(self.splash_windows(result)), 1)


class UnicodeCases:
    """Names outside the code page, on the versions that have the Unicode
    calls."""

    def test_a_temp_whose_name_best_fits_to_another_folder_is_used_by_its_short_name(self):
        temp = self.folder("\u0141ukasz")
        other = self.folder("Lukasz")
        theirs = {"VELMOTOR.EXE": b"another user's engine", "A.DAT": b"another user's data"}
        for name, content in theirs.items():
            with open(os.path.join(other, name), "wb") as f:
                f.write(content)
        exe = self.setup_exe(library())
        result = self.run_loader(exe, temp=win(temp), args="/l")
        self.assert_launched(result, self.launcher_form("/l", temp_dir=self.short(temp) + "\\"))
        self.assert_members(temp)
        self.assertEqual(self.temp_files(other), theirs)

    def test_a_cyrillic_or_cjk_temp_is_used_by_its_short_name(self):
        for name in ["\u0412\u0440\u0435\u043c\u0435\u043d\u043d\u044b\u0435",
                     "\u4e34\u65f6\u6587\u4ef6"]:
            with self.subTest(name=name):
                temp = self.folder(name)
                exe = self.setup_exe(library() + redlib.stored("PAYLOAD.DAT", b"data"),
                                     directory=self.folder(name + "-setup"))
                self.start_afresh(temp)
                result = self.run_loader(exe, temp=win(temp), args="/d")
                short = self.short(temp)
                self.assert_launched(result, self.data_form("/d", temp_dir=short + "\\",
                                                            temp_variable=short))
                self.assertEqual(self.temp_files(temp), dict(members(), **{"PAYLOAD.DAT": b"data"}))

    def test_an_installer_in_a_cyrillic_or_cjk_folder_runs_by_its_short_name(self):
        picture = small_bitmap()
        for name in ["\u0417\u0430\u0433\u0440\u0443\u0437\u043a\u0438", "\u4e0b\u8f7d"]:
            with self.subTest(name=name):
                setup = self.folder(name)
                # The splash beside the installer is found there too.
                with open(os.path.join(setup, "intro.bmp"), "wb") as f:
                    f.write(picture)
                self.start_afresh(self.temp)
                self.assert_splash_shown(library(), directory=setup)
                self.start_afresh(self.temp)
                exe = self.setup_exe(library(), directory=setup)
                result = self.run_loader(exe, args="/f")
                self.assert_launched(result, self.launcher_form(
                    "/f", exe_dir=self.short(setup) + "\\"))
                self.assert_members(self.temp)

    def test_paths_without_an_ansi_form_stop_the_run_before_anything_is_written(self):
        # Wine gives paths on a share no short form, as a volume with short
        # names turned off does.
        share, behind = self.share()
        name = "\u0412\u0440\u0435\u043c\u0435\u043d\u043d\u044b\u0435"
        temp = self.folder(os.path.basename(behind), name)
        self.assertIsNone(harness.short_path(f"{share}\\{name}"))
        exe = self.setup_exe(library())
        self.assert_fatal(self.run_loader(exe, temp=f"{share}\\{name}"), no_ansi_temp())
        self.assertEqual(os.listdir(temp), [])

        self.folder(os.path.basename(behind), "\u0417\u0430\u0433\u0440\u0443\u0437\u043a\u0438")
        unc_exe = f"{share}\\\u0417\u0430\u0433\u0440\u0443\u0437\u043a\u0438\\tarvex-{self.VERSION}.exe"
        self.setup_exe(library(), directory=os.path.join(
            behind, "\u0417\u0430\u0433\u0440\u0443\u0437\u043a\u0438"))
        self.assert_fatal(self.run_loader(unc_exe), no_ansi_installer())
        # The synchronisation file, made before the own path was read, went
        # with the run.
        self.assertEqual(os.listdir(self.temp), [])

    def test_a_held_synchronisation_file_is_met_before_an_own_path_without_an_ansi_form(self):
        share, behind = self.share()
        folder = "\u0417\u0430\u0433\u0440\u0443\u0437\u043a\u0438"
        self.setup_exe(library(), directory=self.folder(os.path.basename(behind), folder))
        unc_exe = f"{share}\\{folder}\\tarvex-{self.VERSION}.exe"
        with self.held_open(os.path.join(self.temp, "mutex.sfx")):
            self.assert_fatal(self.run_loader(unc_exe), cannot_remove(self.temp_dir() + "mutex.sfx"))
        self.assertEqual(os.listdir(self.temp), ["mutex.sfx"])


class AnyVersionCases:
    """Forms that every version takes the same way."""

    def test_a_temp_of_200_characters_with_a_splash(self):
        pad = 200 - len(win(self.temp)) - 1
        temp = os.path.join(self.temp, "t" * pad)
        os.mkdir(temp)
        self.assertEqual(len(win(temp)), 200)
        picture = small_bitmap()
        with_splash = (engine_member() + redlib.stored("intro.bmp", picture)
                       + redlib.stored("A.DAT", b"stored bytes"))
        self.assert_splash_shown(with_splash, temp=win(temp))
        self.start_afresh(temp)
        result = self.run_loader(self.setup_exe(with_splash), temp=win(temp), args="/s")
        self.assert_launched(result, self.launcher_form("/s", temp_dir=win(temp) + "\\"))
        self.assertEqual(self.temp_files(temp), {"VELMOTOR.EXE": engine_bytes(),
                                                 "intro.bmp": picture, "A.DAT": b"stored bytes"})

    def test_a_temp_on_a_share(self):
        share, behind = self.share()
        temp = self.folder(os.path.basename(behind), "temp")
        exe = self.setup_exe(library())
        result = self.run_loader(exe, temp=f"{share}\\temp", args="/u")
        self.assert_launched(result, self.launcher_form("/u", temp_dir=f"{share}\\temp\\"))
        self.assert_members(temp)

    def test_a_temp_in_the_long_form(self):
        exe = self.setup_exe(library())
        value = "\\\\?\\" + win(self.temp)
        result = self.run_loader(exe, temp=value, args="/q")
        self.assert_launched(result, self.launcher_form("/q", temp_dir=value + "\\"))
        self.assert_members(self.temp)

    def test_a_relative_temp_is_refused_before_anything_is_written(self):
        # The run's working directory is the work folder, so the first two
        # name its temp folder. The third begins with the letter of drive C:,
        # which exists, but without the colon it names work\c\temp.
        relative = self.folder("c", "temp")
        exe = self.setup_exe(library())
        for value, folder in [(".\\temp", self.temp), ("temp", self.temp), ("c\\temp", relative)]:
            with self.subTest(value=value):
                self.assert_fatal(self.run_loader(exe, temp=value), not_a_full_path(value))
                self.assertEqual(os.listdir(folder), [])


class OnWin10(UnicodeCases, AnyVersionCases, PathForms):
    VERSION = "win10"


class OnNt40(UnicodeCases, AnyVersionCases, PathForms):
    VERSION = "nt40"


class OnWin95(AnyVersionCases, PathForms):
    """Windows 95 has no working Unicode call and keeps the ANSI reading.
    Wine's Unicode calls work whatever version it reports, so that reading is
    shown by tests/driver/unicode_paths_test.cpp; here the forms that every
    version takes the same way."""
    VERSION = "win95"


if __name__ == "__main__":
    unittest.main()
