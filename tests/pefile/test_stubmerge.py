"""stubmerge, the tool that puts our DOS stub in front of the linked loader:
stubs of several lengths, the positions it moves with the data, and the
inputs it refuses (with exit code 1, a message naming the file, and no
output left behind)."""
import os
import struct
import subprocess
import tempfile
import unittest

import paths
from pe_reader import mz_image_size, parse, pe_checksum

STUBMERGE = paths.host_program("tools", "stubmerge", "stubmerge")
STUB = os.path.join(paths.DOS_BIN, "STUB.EXE")
LINKED = paths.win32_program("loader", "TARVEX.EXE")


def mz_stub(length, relocations=0, table=0x40):
    """An MS-DOS program of length bytes (at least 0x40) with a given
    relocation table."""
    data = bytearray(length)
    data[0:2] = b"MZ"
    struct.pack_into("<HHHH", data, 2, length % 512, (length + 511) // 512, relocations, 4)
    struct.pack_into("<H", data, 0x18, table)
    for i in range(0x40, length):
        data[i] = (i * 7) & 0xFF
    return bytes(data)


class StubMerge(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        for path in (STUBMERGE, STUB, LINKED):
            if not os.path.exists(path):
                raise unittest.SkipTest(f"{path} is not built")
        with open(LINKED, "rb") as f:
            cls.linked_bytes = f.read()
        cls.linked = parse(cls.linked_bytes)

    def merge(self, stub, linked=None):
        with tempfile.TemporaryDirectory() as work:
            paths = [os.path.join(work, n) for n in ("STUB.EXE", "LINKED.EXE", "OUT.EXE")]
            for path, data in zip(paths, (stub, linked or self.linked_bytes)):
                with open(path, "wb") as f:
                    f.write(data)
            done = subprocess.run([STUBMERGE] + paths, capture_output=True, text=True)
            out = None
            if os.path.exists(paths[2]):
                with open(paths[2], "rb") as f:
                    out = f.read()
            leftovers = sorted(os.listdir(work))
        return done, out, leftovers

    def test_stubs_of_several_lengths(self):
        with open(STUB, "rb") as f:
            ours = f.read()
        for name, stub in (("header only", mz_stub(0x40)), ("odd length", mz_stub(0x40 + 999)),
                           ("ours", ours), ("a file longer than its image", mz_stub(0x80) + b"x" * 40)):
            with self.subTest(stub=name):
                done, out, _ = self.merge(stub)
                self.assertEqual(done.returncode, 0, done.stderr)
                pe = parse(out)
                image = mz_image_size(stub)
                self.assertEqual(pe.pe_offset, (image + 15) // 16 * 16)
                self.assertEqual(out[:0x3C], stub[:0x3C])
                self.assertEqual(out[0x40:image], stub[0x40:image])
                self.assertEqual(out[image:pe.pe_offset], bytes(pe.pe_offset - image))
                self.assertEqual(pe.size_of_headers % pe.file_alignment, 0)
                self.assertGreaterEqual(pe.size_of_headers, pe.pe_offset + 0x18)
                shift = pe.size_of_headers - self.linked.size_of_headers
                for ours_s, theirs in zip(pe.sections, self.linked.sections):
                    self.assertEqual(ours_s.raw_pointer,
                                     theirs.raw_pointer + shift if theirs.raw_pointer else 0)
                # Everything after the headers moved as one piece.
                self.assertEqual(out[pe.size_of_headers:],
                                 self.linked_bytes[self.linked.size_of_headers:])
                self.assertEqual(pe.checksum, pe_checksum(out, pe.checksum_offset))

    def test_a_symbol_table_moves_with_the_data(self):
        # A linked file with a symbol table after its last section.
        symbols = b"SYMBOLS!" * 8
        linked = bytearray(self.linked_bytes + symbols)
        struct.pack_into("<I", linked, self.linked.pe_offset + 4 + 8, len(self.linked_bytes))
        done, out, _ = self.merge(mz_stub(0x40 + 2000), bytes(linked))
        self.assertEqual(done.returncode, 0, done.stderr)
        pe = parse(out)
        self.assertEqual(out[pe.symbol_table:pe.symbol_table + len(symbols)], symbols)

    def test_refused_inputs(self):
        cases = [
            ("a relocation table over 0x3C", mz_stub(0x100, relocations=2, table=0x38), None,
             "relocation table"),
            ("a stub too long for the headers' room", mz_stub(0x8000), None, "no room"),
            ("a stub that is not an MS-DOS program", b"NOTMZ" + bytes(100), None,
             "not an MS-DOS executable"),
            ("a stub shorter than its header says", mz_stub(0x400)[:0x200], None, "shorter"),
            ("a linked file without PE header", mz_stub(0x40), mz_stub(0x400), "no PE signature"),
        ]
        for name, stub, linked, message in cases:
            with self.subTest(case=name):
                done, out, leftovers = self.merge(stub, linked)
                self.assertEqual(done.returncode, 1)
                self.assertIn(message, done.stderr)
                self.assertRegex(done.stderr, r"^stubmerge: \S+\.EXE: ")
                self.assertIsNone(out)
                self.assertEqual(leftovers, ["LINKED.EXE", "STUB.EXE"])


if __name__ == "__main__":
    unittest.main()
