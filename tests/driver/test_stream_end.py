"""Compressed members whose stored data run out before their expanded size:
the loader stops with the decompressor's message and starts no engine, never
completing a member with bytes the library does not hold."""

import os
import random
import unittest

import redlib
from e2e_support import DECOMPRESS_FATAL, LoaderTest, engine_member

EMPTY_PIECE = b"\xff\xff"  # the check value of no bytes, alone


def member(stored: bytes, expanded: int) -> bytes:
    return redlib.record("DATA.BIN", len(stored), expanded, redlib.COMPRESSED) + stored


class StreamEnd(LoaderTest):
    def test_stored_data_that_run_out_are_refused(self):
        rng = random.Random(11)
        content = bytes(rng.choice(b"abcdefgh ") for _ in range(60000))
        stream = redlib.lh5_stream(content)
        self.assertGreater(len(stream), 3 * redlib.PIECE_STREAM_BYTES)
        two_pieces = redlib.frame_pieces(stream[:2 * redlib.PIECE_STREAM_BYTES])
        cases = [
            ("one empty piece", member(EMPTY_PIECE, 100000)),
            ("no stored bytes", member(b"", 100000)),
            ("a stream cut at a piece boundary", member(two_pieces, len(content))),
            ("a stream cut at a piece boundary, then an empty piece",
             member(two_pieces + EMPTY_PIECE, len(content))),
        ]
        for what, damaged in cases:
            with self.subTest(what):
                for name in os.listdir(self.temp):
                    os.remove(os.path.join(self.temp, name))
                exe = self.installer(engine_member() + damaged)
                self.assert_fatal(self.run_loader(exe), DECOMPRESS_FATAL)
                data = os.path.join(self.temp, "DATA.BIN")
                if os.path.exists(data):
                    self.assertLess(os.path.getsize(data), len(content))

    def test_an_empty_compressed_member_is_extracted_and_the_engine_starts(self):
        # Expanded size 0, stored data one bare check pair: nothing to decode,
        # an empty file in TEMP, and the members after it in their places.
        exe = self.installer(engine_member() + member(EMPTY_PIECE, 0)
                             + redlib.stored("AFTER.TXT", b"after"))
        self.assert_launched(self.run_loader(exe, args=""), self.launcher_form(""))
        files = self.temp_files()
        self.assertEqual(files["DATA.BIN"], b"")
        self.assertEqual(files["AFTER.TXT"], b"after")

    def test_a_whole_stream_followed_by_an_empty_piece_is_extracted(self):
        # A stream of whole pieces whose lookahead byte falls into an empty
        # last piece: that piece gives the end of the input, as the end of the
        # stored data would.
        content = b"".join(b"line %05d of the text\r\n" % i for i in range(3000))
        stream = redlib.lh5_stream(content)
        padded = stream + b"\0" * (-len(stream) % redlib.PIECE_STREAM_BYTES)
        exe = self.installer(engine_member() + member(redlib.frame_pieces(padded) + EMPTY_PIECE,
                                                      len(content)))
        self.assert_launched(self.run_loader(exe, args=""), self.launcher_form(""))
        self.assertEqual(self.temp_files()["DATA.BIN"], content)


if __name__ == "__main__":
    unittest.main()
