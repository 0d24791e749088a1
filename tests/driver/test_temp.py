"""The TEMP directory under Wine: its value, the synchronisation file
"mutex.sfx", and the free space of its drive."""

import os
import stat
import tempfile
import unittest

import paths
import redlib
from e2e_support import LoaderTest, PREFIX, engine_bytes, engine_member, refused, win

NO_ROOM_DRIVE = "n"  # a Wine drive letter that only this test maps


def cannot_remove(path: str) -> str:
    return (f'{PREFIX}Cannot remove file "{path}".  This file is required for interprocess '
            "sychronization.  Please set your TEMP environment variable to a drive and directory "
            "where you have full write privileges and re-execute this program.")


def invalid_format(value: str) -> str:
    return (f'{PREFIX}Invalid-format TEMP directory enviroment variable"{value}".  '
            "The directory should have both a drive and a path.")


def cannot_create(value: str) -> str:
    return (f'{PREFIX}Your TEMP enviroment variable, "{value}", is not set to a location where a '
            "file can be created.  Please set it to a drive and directory where you have full "
            "write privileges and re-execute this program.")


class TempValue(LoaderTest):
    def test_a_value_shorter_than_three_characters_is_refused(self):
        exe = self.installer(engine_member())
        for value in ["C:", "", "x"]:
            with self.subTest(value=value):
                self.assert_fatal(self.run_loader(exe, temp=value), invalid_format(value))

    def test_a_directory_that_does_not_exist_is_refused(self):
        exe = self.installer(engine_member())
        value = win(os.path.join(self.temp, "missing"))
        self.assert_fatal(self.run_loader(exe, temp=value), cannot_create(value))

    def test_a_value_ending_in_a_backslash_is_taken_unchanged(self):
        exe = self.installer(engine_member() + redlib.stored("PAYLOAD.DAT", b"p"))
        value = win(self.temp) + "\\"
        self.assert_launched(self.run_loader(exe, temp=value, args="/p"),
                             self.data_form("/p", temp_variable=value))

    def test_a_path_with_a_blank_is_used_unquoted(self):
        spaced = os.path.join(self.work, "my temp")
        os.mkdir(spaced)
        # A program where a search of the unquoted command line would look
        # first; the launcher is named to the system, so this one never runs.
        with open(os.path.join(self.work, "my.exe"), "wb") as f:
            f.write(engine_bytes())
        exe = self.installer(engine_member())
        record = self.assert_launched(self.run_loader(exe, temp=win(spaced), args="/b"),
                                      self.launcher_form("/b", temp_dir=win(spaced) + "\\"))
        self.assertEqual(record["module"].upper(), (win(spaced) + "\\VELMOTOR.EXE").upper())
        self.assertEqual(self.temp_files(spaced), {"VELMOTOR.EXE": engine_bytes()})

    def test_an_unset_variable_means_the_root_of_drive_c(self):
        drive_c = os.path.join(paths.wine_prefix(), "drive_c")
        payload = os.path.join(drive_c, "PAYLOAD.DAT")
        self.addCleanup(lambda: os.path.exists(payload) and os.remove(payload))
        # No launcher: the run ends with the command line, which shows both
        # the TEMP directory and the value used for TEMP.
        exe = self.installer(redlib.stored("PAYLOAD.DAT", b"into c:\\"))
        result = self.run_loader(exe, unset_temp=True, args="/u")
        self.assert_fatal(result, refused("c:\\VELMOTOR.EXE -s c:\\ /u"))
        with open(payload, "rb") as f:
            self.assertEqual(f.read(), b"into c:\\")
        self.assertFalse(os.path.exists(os.path.join(drive_c, "mutex.sfx")))


class PathsThatDoNotFit(LoaderTest):
    """Paths live in 260-character fields: one that would not fit is refused
    with a message naming it, never cut to name another file."""

    def directory_of(self, length: int) -> str:
        """A directory under the test's TEMP directory whose Windows path is
        length characters long."""
        pad = length - len(win(self.temp)) - 1
        path = os.path.join(self.temp, "d" * pad)
        os.mkdir(path)
        self.assertEqual(len(win(path)), length)
        return path

    def test_a_temp_value_that_leaves_no_room_for_the_backslash(self):
        value = "C:\\" + "t" * 256  # 259 characters
        exe = self.installer(engine_member())
        self.assert_fatal(
            self.run_loader(exe, temp=value),
            f'{PREFIX}The TEMP directory environment variable "{value}" is too long.  Please set '
            "your TEMP environment variable to a shorter path and re-execute this program.",
            on_screen=False)

    def test_a_temp_directory_that_leaves_no_room_for_the_synchronisation_file(self):
        value = win(self.directory_of(250))  # 251 with the backslash, 260 with mutex.sfx
        exe = self.installer(engine_member())
        self.assert_fatal(
            self.run_loader(exe, temp=value),
            f'{PREFIX}The path of file "mutex.sfx" in the TEMP directory "{value}\\" is too '
            "long.  Please set your TEMP environment variable to a shorter path and re-execute "
            "this program.", on_screen=False)

    def test_a_member_whose_path_would_not_fit(self):
        directory = self.directory_of(246)  # 247 with the backslash
        value = win(directory)
        # 259 characters and the terminator fill the field; one more does not fit.
        exe = self.installer(redlib.stored("SHORTNAME.DA", b"fits")
                             + redlib.stored("LONGERNAME.DA", b"x"))
        self.assert_fatal(
            self.run_loader(exe, temp=value),
            f'{PREFIX}The path of file "LONGERNAME.DA" in the TEMP directory "{value}\\" is too '
            "long.", on_screen=False)
        self.assertEqual(self.temp_files(directory), {"SHORTNAME.DA": b"fits"})

    def test_an_executable_directory_that_leaves_no_room_for_the_splash_path(self):
        setup = self.directory_of(251)  # 252 with the backslash, 261 with intro.bmp
        exe = self.installer(engine_member(), name="S.EXE", directory=setup)
        self.assert_fatal(
            self.run_loader(exe),
            f'{PREFIX}The path of file "intro.bmp" in the directory "{win(setup)}\\" is too '
            "long.", on_screen=False)


class SyncFile(LoaderTest):
    def sync_path(self) -> str:
        return os.path.join(self.temp, "mutex.sfx")

    def test_a_leftover_file_is_removed_silently(self):
        with open(self.sync_path(), "wb") as f:
            f.write(b"left behind by an earlier run")
        exe = self.installer(engine_member())
        self.assert_launched(self.run_loader(exe, args=""), self.launcher_form(""))
        self.assertEqual(sorted(self.temp_files()), ["VELMOTOR.EXE"])

    def test_a_read_only_file_stops_the_run(self):
        with open(self.sync_path(), "wb") as f:
            f.write(b"read only")
        os.chmod(self.sync_path(), stat.S_IRUSR | stat.S_IRGRP | stat.S_IROTH)
        exe = self.installer(engine_member())
        self.assert_fatal(self.run_loader(exe), cannot_remove(self.temp_dir() + "mutex.sfx"))
        self.assertEqual(sorted(self.temp_files()), ["mutex.sfx"])

    def test_a_file_held_open_by_another_process_stops_the_run(self):
        exe = self.installer(engine_member())
        with self.held_open(self.sync_path()):
            self.assert_fatal(self.run_loader(exe), cannot_remove(self.temp_dir() + "mutex.sfx"))
        self.assertEqual(sorted(self.temp_files()), ["mutex.sfx"])


class NoRoom(LoaderTest):
    """A small tmpfs mapped as a Wine drive: the scan compares the members'
    expanded sizes with its free space before anything is written."""

    def setUp(self):
        super().setUp()
        self.mount = self.map_small_drive(NO_ROOM_DRIVE, "1m")
        vfs = os.statvfs(self.mount)
        self.free_bytes = vfs.f_bavail * vfs.f_frsize

    def test_a_drive_without_room_is_refused_before_any_file_is_written(self):
        needed = 2 * 1024 * 1024 + 1500
        library = (redlib.record("V32.EXE", 10, needed, redlib.COMPRESSED) + b"\0" * 10
                   + redlib.stored("A.DAT", b"a" * 100))
        exe = self.installer(library)
        for letter in [NO_ROOM_DRIVE.upper(), NO_ROOM_DRIVE]:
            with self.subTest(letter=letter):
                self.assert_fatal(
                    self.run_loader(exe, temp=letter + ":\\"),
                    f"{PREFIX}Drive {letter}: only has {self.free_bytes // 1024}K bytes free.  "
                    f"At least {(needed + 100) // 1024}K bytes are needed.")
                self.assertEqual(os.listdir(self.mount), [])

    def test_a_drive_with_room_is_extracted_into_its_root(self):
        exe = self.installer(engine_member())
        temp_dir = NO_ROOM_DRIVE.upper() + ":\\"
        self.assert_launched(self.run_loader(exe, temp=temp_dir, args="/r"),
                             self.launcher_form("/r", temp_dir=temp_dir))
        self.assertEqual(self.temp_files(self.mount), {"VELMOTOR.EXE": engine_bytes()})


if __name__ == "__main__":
    unittest.main()
