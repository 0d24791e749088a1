"""Damaged installers under Wine: what is refused, with which message, and what
is left in the TEMP directory."""

import unittest

import redlib
from e2e_support import (DECOMPRESS_FATAL, LoaderTest, PREFIX, corrupted_in_scan, engine_bytes,
                         engine_member, win)

END_OF_FILE = ("Corrupted file - The End Of File marker was encountered before it should have "
               "(the file is probably severely damaged)\n\nOperation aborted.\n\n")


def unable_to_read(context: str) -> str:
    return f"{PREFIX}\nUnable to read file\n{context}"


class Damage(LoaderTest):
    def test_a_wrong_check_value_without_a_count_ends_the_library_there(self):
        library = (engine_member() + redlib.stored("BEFORE.DAT", b"before")
                   + redlib.bad_check(redlib.record("BAD.DAT", 5, 5)) + b"after"
                   + redlib.stored("AFTER.DAT", b"after"))
        exe = self.installer(library)
        self.assert_launched(self.run_loader(exe, args=""), self.launcher_form(""))
        self.assertEqual(self.temp_files(), {"VELMOTOR.EXE": engine_bytes(),
                                             "BEFORE.DAT": b"before"})

    def test_a_wrong_check_value_with_a_count_is_refused_before_anything_is_written(self):
        library = (engine_member() + redlib.bad_check(redlib.record("BAD.DAT", 5, 5)) + b"after")
        exe = self.installer(library, count=2)
        self.assert_fatal(self.run_loader(exe), corrupted_in_scan(win(exe), 2, 1))
        self.assertEqual(self.temp_files(), {})

    def test_bytes_after_the_last_member_that_begin_no_record_are_damage(self):
        exe = self.installer(engine_member() + b"XYZW and some more bytes")
        self.assert_fatal(self.run_loader(exe), corrupted_in_scan(win(exe), 123456789, 1))
        self.assertEqual(self.temp_files(), {})

    def test_a_flipped_bit_in_a_compressed_piece_ends_the_run_in_the_decompressor(self):
        member = engine_member()
        for what, offset in [("first piece", redlib.RECORD_SIZE + 100), ("last piece", len(member) - 3)]:
            with self.subTest(what):
                exe = self.installer(redlib.flip_bit(member, offset, 3))
                self.assert_fatal(self.run_loader(exe), DECOMPRESS_FATAL)

    def test_a_truncated_library_is_refused(self):
        stored = redlib.stored("V32.EXE", engine_bytes())
        compressed = engine_member()
        record = redlib.record("NEXT.DAT", 1, 1)
        cases = [
            # The scan meets a record cut short after its first four bytes.
            ("inside a record", compressed + record[:20], unable_to_read(END_OF_FILE)),
            # The scan moves past the end; the copy then reads short.
            ("inside stored data", stored[:-1000], unable_to_read("unable")),
            # The decompressor reads short.
            ("inside compressed data", compressed[:-1000], DECOMPRESS_FATAL),
        ]
        for what, library, message in cases:
            with self.subTest(what):
                exe = self.installer(library)
                self.assert_fatal(self.run_loader(exe), message)


if __name__ == "__main__":
    unittest.main()
