"""Members under Wine: the special member names and the two forms of the engine
command line, storage codes, older files of the same name, and names that are
not plain file names."""

import os
import unittest

import redlib
from e2e_support import (LoaderTest, PREFIX, engine_bytes, engine_member, marked_for_deletion,
                         missing_engine, refused, win)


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
        # Device names included: Windows would open the device for them
        # (CON.TXT writes to the console), not create a file. CLOCK$ is a
        # device of Windows 95 only: Wine would write it as a file, and
        # Windows 95 would lose its bytes to the clock driver.
        for name in ["..\\EVIL.TXT", "SUB/EVIL.TXT", "C:EVIL.TXT", "\\EVIL.TXT", ".", "..",
                     "CON", "nul.txt", "COM1", "lpt9.bin", "CLOCK$", "clock$.dat"]:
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


if __name__ == "__main__":
    unittest.main()
