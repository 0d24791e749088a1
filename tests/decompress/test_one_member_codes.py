"""Codes given by one value that lies outside their alphabet, in whole
installers under Wine: a block may give its distance code as class 15 (of
14) when it holds no match, or its length code as 25 (of 19) when its symbol
code is itself one value and no symbol length is read with it. LHA decoders
take such blocks, and so does the loader: the code is refused only when a
symbol is decoded through it (tests/decompress/block_decoder_test.cpp shows
that side). Each stream is wrapped in an LHA archive for lhasa, and both
outputs are compared."""
import os
import shutil
import subprocess
import tempfile
import unittest

import lha
import redlib
from e2e_support import LoaderTest, engine_member

# 40 symbols of one block: the length code is one value, the symbol code the
# one literal, the distance code one value; then a spare byte.
STREAMS = {
    "A.BIN": ("002800000410f000", b"A" * 40),  # distance class 15, no match
    "B.BIN": ("0028064004200000", b"B" * 40),  # length code 25, never read with
}


def lhasa_output(name: str, stream: bytes, expected: bytes) -> bytes:
    """What lhasa extracts from an archive of the stream (its header carries
    the expected bytes' size and check value, which lhasa verifies)."""
    with tempfile.TemporaryDirectory() as d:
        archive = os.path.join(d, "T.LZH")
        with open(archive, "wb") as f:
            f.write(lha.lh5_archive(name, expected, stream))
        done = subprocess.run(["lhasa", "x", archive], cwd=d, capture_output=True)
        if done.returncode != 0:
            raise AssertionError(f"lhasa refused {name}: {done.stdout + done.stderr}")
        with open(os.path.join(d, name), "rb") as f:
            return f.read()


class OneMemberCodes(LoaderTest):
    def test_codes_that_no_symbol_is_decoded_through_are_extracted_as_lhasa_extracts_them(self):
        if shutil.which("lhasa") is None:
            self.skipTest("lhasa is not installed")
        library = engine_member()
        for name, (stream, expected) in STREAMS.items():
            library += redlib.framed(name, bytes.fromhex(stream), len(expected))
        exe = self.installer(library)
        self.assert_launched(self.run_loader(exe, args=""), self.launcher_form(""))
        files = self.temp_files()
        for name, (stream, expected) in STREAMS.items():
            with self.subTest(name):
                self.assertEqual(files[name], lhasa_output(name, bytes.fromhex(stream), expected))
                self.assertEqual(files[name], expected)


if __name__ == "__main__":
    unittest.main()
