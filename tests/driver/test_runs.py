"""Whole runs of installers under Wine: the typical run and the engine's start,
the expected member count, and the length of the engine command line."""

import os
import unittest

import redlib
import runner
from e2e_support import (LoaderTest, PREFIX, corrupted_in_loop, corrupted_in_scan, engine_bytes,
                         engine_member, missing_engine, win)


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

    def test_a_count_text_in_another_form_is_read_the_c_way_and_redtool_agrees(self):
        # Three members, a text that the conversion reads as 2: the loader
        # extracts two, and redtool test says so.
        for text in (b"+000000002", b" 000000002", b"000000002x"):
            with self.subTest(text=text):
                for name in self.temp_files():
                    os.remove(os.path.join(self.temp, name))
                exe = self.installer(self.library(), count=text)
                self.assert_launched(self.run_loader(exe, args=""), self.launcher_form(""))
                self.assertEqual(sorted(self.temp_files()), ["A.DAT", "VELMOTOR.EXE"])
                r = runner.redtool("test", exe)
                self.assertEqual(r.returncode, 1, r.stderr)
                self.assertIn("the loader extracts 2 of 3 members; 1 is left over", r.stderr)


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
