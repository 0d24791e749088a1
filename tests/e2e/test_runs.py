"""Whole runs of installers under Wine: the typical run, the expected member
count, the special member names and the two forms of the engine command line,
storage codes, and the engine's start."""

import os
import unittest

import redlib
from e2e_support import (LoaderTest, PREFIX, corrupted_in_loop, corrupted_in_scan, engine_bytes,
                         engine_member, marked_for_deletion, missing_engine, refused, win)


class TypicalRun(LoaderTest):
    def test_one_compressed_launcher_member_without_a_count(self):
        exe = self.installer(engine_member("V32.EXE"))
        result = self.run_loader(exe, args="/x")
        record = self.assert_launched(result, self.launcher_form("/x"))
        # The launcher member is written as VELMOTOR.EXE with the member's
        # bytes, and the synchronisation file is gone.
        self.assertEqual(self.temp_files(), {"VELMOTOR.EXE": engine_bytes()})
        self.assertEqual(record["module"].upper(), (self.temp_dir() + "VELMOTOR.EXE").upper())
        # The engine runs in the loader's own working directory.
        self.assertEqual(record["cwd"].rstrip("\\").upper(), win(self.work).upper())

    def test_without_arguments_the_command_line_ends_in_a_blank(self):
        exe = self.installer(engine_member("v32.exe"))
        self.assert_launched(self.run_loader(exe, args=""), self.launcher_form(""))

    def test_arguments_are_passed_on_as_received(self):
        exe = self.installer(engine_member())
        args = '/a  "two words"  -b=%TEMP%'
        self.assert_launched(self.run_loader(exe, args=args), self.launcher_form(args))


class MemberCount(LoaderTest):
    def library(self):
        return (engine_member("V32.EXE") + redlib.stored("A.DAT", b"first")
                + redlib.stored("B.DAT", b"second"))

    def test_an_exact_count_extracts_every_member(self):
        exe = self.installer(self.library(), count=3)
        self.assert_launched(self.run_loader(exe, args="/c"), self.launcher_form("/c"))
        self.assertEqual(self.temp_files(), {"VELMOTOR.EXE": engine_bytes(), "A.DAT": b"first",
                                             "B.DAT": b"second"})

    def test_a_count_below_the_members_extracts_only_that_many(self):
        exe = self.installer(self.library() + b"not a record at all", count=2)
        self.assert_launched(self.run_loader(exe, args=""), self.launcher_form(""))
        self.assertEqual(sorted(self.temp_files()), ["A.DAT", "VELMOTOR.EXE"])

    def test_a_count_above_the_members_is_refused_before_anything_is_written(self):
        exe = self.installer(self.library(), count=4)
        self.assert_fatal(self.run_loader(exe), corrupted_in_scan(win(exe), 4, 3))
        self.assertEqual(self.temp_files(), {})

    def test_a_count_of_zero_reads_nothing_and_finds_no_engine(self):
        exe = self.installer(self.library(), count=0)
        self.assert_fatal(self.run_loader(exe), missing_engine(win(exe)))
        self.assertEqual(self.temp_files(), {})

    def test_a_negative_count_extracts_everything_then_reports_the_unsigned_bound(self):
        exe = self.installer(self.library(), count=-5)
        self.assert_fatal(self.run_loader(exe), corrupted_in_loop(win(exe), 4294967291, 3))
        self.assertEqual(sorted(self.temp_files()), ["A.DAT", "B.DAT", "VELMOTOR.EXE"])


class SpecialMembers(LoaderTest):
    def test_launcher_v16_and_payload_in_their_places_launch_the_data_form(self):
        exe = self.installer(engine_member("V32.EXE") + redlib.stored("V16.EXE", b"16-bit")
                             + redlib.stored("PAYLOAD.DAT", b"data"))
        self.assert_launched(self.run_loader(exe, args="/d"), self.data_form("/d"))
        # V16.EXE is moved over, not written.
        self.assertEqual(self.temp_files(), {"VELMOTOR.EXE": engine_bytes(),
                                             "PAYLOAD.DAT": b"data"})

    def test_the_later_of_launcher_and_payload_decides_the_command_line(self):
        exe = self.installer(redlib.stored("payload.dat", b"p") + engine_member("V32.EXE"))
        self.assert_launched(self.run_loader(exe, args="x"), self.launcher_form("x"))
        self.assertEqual(sorted(self.temp_files()), ["VELMOTOR.EXE", "payload.dat"])

    def test_launcher_and_v16_past_the_third_place_are_ordinary_members(self):
        exe = self.installer(engine_member("V32.EXE") + redlib.stored("A.DAT", b"a")
                             + redlib.stored("B.DAT", b"b") + redlib.stored("V16.EXE", b"16")
                             + redlib.stored("v32.exe", b"late"))
        self.assert_launched(self.run_loader(exe, args=""), self.launcher_form(""))
        self.assertEqual(self.temp_files(), {"VELMOTOR.EXE": engine_bytes(), "A.DAT": b"a",
                                             "B.DAT": b"b", "V16.EXE": b"16", "v32.exe": b"late"})

    def test_a_launcher_only_past_the_third_place_leaves_no_engine(self):
        exe = self.installer(redlib.stored("A.DAT", b"a") + redlib.stored("B.DAT", b"b")
                             + redlib.stored("C.DAT", b"c") + redlib.stored("V32.EXE", b"x"))
        self.assert_fatal(self.run_loader(exe), missing_engine(win(exe)))
        self.assertEqual(sorted(self.temp_files()), ["A.DAT", "B.DAT", "C.DAT", "V32.EXE"])

    def test_a_data_member_without_a_launcher_cannot_start_the_engine(self):
        exe = self.installer(redlib.stored("PAYLOAD.DAT", b"data"))
        self.assert_fatal(self.run_loader(exe, args="/q"), refused(self.data_form("/q")))
        self.assertEqual(self.temp_files(), {"PAYLOAD.DAT": b"data"})


class StorageCodes(LoaderTest):
    def test_code_9_stops_before_its_output_file_is_opened(self):
        exe = self.installer(engine_member() + redlib.stored("GONE.DAT", b"x", storage_code=9))
        self.assert_fatal(self.run_loader(exe), marked_for_deletion("GONE.DAT"))
        self.assertEqual(sorted(self.temp_files()), ["VELMOTOR.EXE"])

    def test_another_code_stops_after_its_output_file_is_created_empty(self):
        exe = self.installer(engine_member() + redlib.stored("ODD.DAT", b"xyz", storage_code=5))
        self.assert_fatal(self.run_loader(exe), marked_for_deletion("ODD.DAT"))
        self.assertEqual(self.temp_files(), {"VELMOTOR.EXE": engine_bytes(), "ODD.DAT": b""})

    def test_a_longer_older_file_of_the_same_name_is_emptied_first(self):
        with open(os.path.join(self.temp, "README.TXT"), "wb") as f:
            f.write(b"an older and much longer text " * 20)
        with open(os.path.join(self.temp, "VELMOTOR.EXE"), "wb") as f:
            f.write(b"\xcc" * (len(engine_bytes()) + 5000))
        exe = self.installer(engine_member() + redlib.stored("README.TXT", b"new"))
        self.assert_launched(self.run_loader(exe, args=""), self.launcher_form(""))
        self.assertEqual(self.temp_files(), {"VELMOTOR.EXE": engine_bytes(), "README.TXT": b"new"})


class MemberNames(LoaderTest):
    def test_a_name_that_is_not_a_plain_file_name_is_refused_before_it_is_written(self):
        for name in ["..\\EVIL.TXT", "SUB/EVIL.TXT", "C:EVIL.TXT", "\\EVIL.TXT", ".", ".."]:
            with self.subTest(name=name):
                for entry in os.listdir(self.temp):
                    os.remove(os.path.join(self.temp, entry))
                exe = self.installer(redlib.stored("FIRST.DAT", b"1")
                                     + redlib.stored(name, b"evil") + engine_member())
                self.assert_fatal(
                    self.run_loader(exe),
                    f'{PREFIX}File "{name}" in the library does not have a plain file name.  '
                    "It cannot be extracted into the TEMP directory.")
                self.assertEqual(self.temp_files(), {"FIRST.DAT": b"1"})
                self.assertEqual(sorted(os.listdir(self.work)), ["setup", "temp"])


class CommandLineLength(LoaderTest):
    def args_for(self, total: int, form=None) -> str:
        """Arguments that make the command line total characters long. They
        hold blanks, so that the message box wraps its text on the screen."""
        length = total - len((form or self.launcher_form)(""))
        return ("argument " * (length // 9 + 1))[:length - 1] + "z"

    def test_a_launcher_form_of_1299_characters_is_accepted(self):
        args = self.args_for(1299)
        exe = self.installer(engine_member())
        record = self.assert_launched(self.run_loader(exe, args=args), self.launcher_form(args))
        self.assertEqual(len(record["cmdline"]), 1299)

    def test_a_launcher_form_of_1300_characters_is_refused_before_the_launcher_is_written(self):
        args = self.args_for(1300)
        exe = self.installer(redlib.stored("FIRST.DAT", b"1") + engine_member())
        message = ("Either the Windows system directory or the command line is too long.\n\n\""
                   + self.launcher_form(args) + "'.")
        # A message box shows at most 999 characters.
        self.assert_fatal(self.run_loader(exe, args=args), message[:999])
        self.assertEqual(self.temp_files(), {"FIRST.DAT": b"1"})

    def test_a_data_form_that_does_not_fit_is_refused(self):
        args = self.args_for(1300, self.data_form)
        exe = self.installer(redlib.stored("PAYLOAD.DAT", b"p"))
        cut = self.data_form(args)[:1299]
        self.assert_fatal(
            self.run_loader(exe, args=args),
            (f'{PREFIX}The command line of the installation engine is too long: "{cut}".')[:999])


if __name__ == "__main__":
    unittest.main()
