"""jlha's lh5 streams, lifted out of its archives, framed into .RED libraries
and extracted by our decoder (red_extract: the record reader and Decompress as
the loader runs them, checking that each member leaves the library file where
the next record begins) must give back every file byte for byte.

These streams come from an encoder that nobody here wrote; they are the
decoder's proof, run through both widths of its bit reader (red_extract_word32
is red_extract with the 32-bit buffer of the loader's build). jlha ends a stream at its last bit, while the library format
asks for a whole spare byte after it (the decoder's 16-bit lookahead may reach
one byte past the stream): the framing adds that byte, and a test shows that
without it the decoder refuses the member.
"""
import os
import random
import subprocess
import sys
import tempfile
import unittest

import lha
import paths
import redlib

BIN = paths.HOST_BIN
EXTRACT = os.path.join(BIN, "tests", "lib", "red_extract")
EXTRACT_WORD32 = os.path.join(BIN, "tests", "lib", "red_extract_word32")


def sample_files():
    rng = random.Random(1996)
    words = ("the loader reads each member record and expands the stream into the "
             "temporary directory while the splash window shows its bitmap").split()
    text = "\n".join(" ".join(rng.choice(words) for _ in range(rng.randrange(3, 14)))
                     for _ in range(9000)).encode()
    runs = b"".join(bytes([rng.randrange(256)]) * rng.randrange(1, 2000) for _ in range(1500))
    noise = bytes(rng.randrange(256) for _ in range(50000))
    mixed = b"".join(text[i:i + 700] + noise[i:i + 90] for i in range(0, 40000, 700))
    binary = open(sys.executable, "rb").read()
    return {
        "EMPTY.TXT": b"",
        "ONE.TXT": b"x",
        "SHORT.TXT": b"abcabcabcabcabcabcabcabcabcabcabcabcabc abcabcabc",
        "TEXT.TXT": text,
        "RUNS.BIN": runs,
        "NOISE.BIN": noise,
        "MIXED.BIN": mixed,
        "PIECE.TXT": text[:8192 * 3],
        "BINARY.EXE": binary[:1500000],
        "LARGE.BIN": (binary + text + runs)[:6 * 1024 * 1024],
    }


class JlhaStreams(unittest.TestCase):
    extractor = EXTRACT

    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.TemporaryDirectory()
        cls.files = sample_files()
        src = os.path.join(cls.work.name, "src")
        os.mkdir(src)
        for name, data in cls.files.items():
            with open(os.path.join(src, name), "wb") as f:
                f.write(data)
        cls.entries = lha.jlha_archive(sorted(cls.files),
                                       os.path.join(cls.work.name, "peer.lzh"), cwd=src)

    @classmethod
    def tearDownClass(cls):
        cls.work.cleanup()

    def extract(self, members):
        library = os.path.join(self.work.name, "peer.red")
        with open(library, "wb") as f:
            f.write(b"".join(members))
        out = tempfile.mkdtemp(dir=self.work.name)
        run = subprocess.run([self.extractor, "-c", library, out], capture_output=True, text=True)
        return run, out

    def members(self, entries, spare=True):
        return [redlib.lha_member(e, spare=redlib.LOOKAHEAD_SPARE if spare else b"")
                for e in entries]

    def test_jlha_compresses_what_shrinks(self):
        methods = {e.name.upper(): e.method for e in self.entries}
        self.assertEqual(sorted(methods), sorted(self.files))
        for name in ("TEXT.TXT", "RUNS.BIN", "MIXED.BIN", "PIECE.TXT", "BINARY.EXE",
                     "LARGE.BIN", "SHORT.TXT"):
            self.assertEqual(methods[name], "-lh5-", name)

    def test_every_member_comes_back_byte_for_byte(self):
        run, out = self.extract(self.members(self.entries))
        self.assertEqual(run.returncode, 0, run.stderr)
        for name, data in self.files.items():
            with open(os.path.join(out, name), "rb") as f:
                got = f.read()
            self.assertEqual(len(got), len(data), name)
            self.assertTrue(got == data, name + ": bytes differ")

    def test_members_decode_alone_in_any_order(self):
        # Each member starts the decoder afresh; only the window carries over.
        lh5 = [e for e in self.entries if e.method == "-lh5-"]
        for e in (lh5[::-1], lh5[1::2]):
            run, out = self.extract(self.members(e))
            self.assertEqual(run.returncode, 0, run.stderr)
            for entry in e:
                with open(os.path.join(out, entry.name.upper()), "rb") as f:
                    self.assertTrue(f.read() == self.files[entry.name.upper()], entry.name)

    def test_a_stream_without_its_spare_byte_is_refused(self):
        text = [e for e in self.entries if e.name.upper() == "TEXT.TXT"]
        run, _ = self.extract(self.members(text, spare=False))
        self.assertEqual(run.returncode, 1)
        self.assertIn("Fatal error in Tarvex: Unable to complete installation", run.stderr)
        self.assertIn("condition 41352", run.stderr)

    def test_a_damaged_piece_is_refused_and_named(self):
        text = [e for e in self.entries if e.name.upper() == "TEXT.TXT"]
        damaged = bytearray(self.members(text)[0])
        damaged[redlib.RECORD_SIZE + redlib.PIECE_SIZE * 3 + 1000] ^= 0x40
        run, _ = self.extract([bytes(damaged)])
        self.assertEqual(run.returncode, 1)
        self.assertIn("condition 41390 (piece 4)", run.stderr)


class JlhaStreamsWord32(JlhaStreams):
    extractor = EXTRACT_WORD32


if __name__ == "__main__":
    unittest.main()
