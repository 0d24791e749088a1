"""Finding the library inside the installer under Wine: stray signatures in
front of it, a "k.exe" library passed over, and a file without any library."""

import unittest

import redlib
from e2e_support import LoaderTest, PREFIX, engine_bytes, engine_member, win


class Locate(LoaderTest):
    def test_stray_signatures_between_the_loader_and_the_library_are_passed_over(self):
        # "RR" with a wrong length byte, a record-shaped "RR" with a wrong
        # check value, and a lone "R" right before the library.
        stray = (b"RRxx" + redlib.bad_check(redlib.record("STRAY.DAT", 0, 0)) + b"R")
        exe = self.installer(stray + engine_member())
        self.assert_launched(self.run_loader(exe, args=""), self.launcher_form(""))
        self.assertEqual(self.temp_files(), {"VELMOTOR.EXE": engine_bytes()})

    def test_signatures_inside_the_loaders_own_bytes_are_passed_over(self):
        with open(redlib.loader_path(), "rb") as f:
            loader = bytearray(f.read())
        # Letters written into zero padding inside the loader (between its
        # sections, where the program never looks): a bare pair, and a pair
        # that starts a record whose check value is wrong.
        fake = b"RR.." + redlib.bad_check(redlib.record("FAKE.DAT", 0, 0))
        at = loader.find(bytes(len(fake) + 32), 0x400)
        self.assertGreater(at, 0, "no padding in the loader")
        loader[at + 16:at + 16 + len(fake)] = fake
        exe = self.installer(b"")
        redlib.write_installer(exe, engine_member(), loader=bytes(loader))
        self.assert_launched(self.run_loader(exe, args=""), self.launcher_form(""))
        self.assertEqual(self.temp_files(), {"VELMOTOR.EXE": engine_bytes()})

    def test_a_library_whose_first_member_is_k_exe_is_passed_over(self):
        # The search goes on storedSize bytes from the k.exe record, inside its
        # data, and meets the next library's first record after it.
        skipped = redlib.stored("K.EXE", b"k" * 300)
        exe = self.installer(skipped + engine_member() + redlib.stored("KEPT.DAT", b"kept"))
        self.assert_launched(self.run_loader(exe, args=""), self.launcher_form(""))
        self.assertEqual(self.temp_files(), {"VELMOTOR.EXE": engine_bytes(), "KEPT.DAT": b"kept"})

    def test_a_file_without_a_library_is_refused(self):
        for what, library in [("nothing appended", b""),
                              ("only a k.exe library", redlib.stored("k.exe", b"k"))]:
            with self.subTest(what):
                exe = self.installer(library)
                self.assert_fatal(
                    self.run_loader(exe),
                    f'{PREFIX}Error reading input file "{win(exe)}".  '
                    "Unable to find any files to self-extract.")
                self.assertEqual(self.temp_files(), {})


if __name__ == "__main__":
    unittest.main()
