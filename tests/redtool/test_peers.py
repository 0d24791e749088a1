"""Our LH5 streams against the LHA peers, both ways: what our encoder writes,
wrapped in an LHA archive, is extracted byte for byte by lhasa, bsdtar and
7z; what jlha writes, framed into a library, is extracted by redtool."""
import itertools
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import lha  # noqa: E402
import redlib  # noqa: E402
import redtool_support as rs  # noqa: E402

PEERS = {
    "lhasa": ["lhasa", "x"],
    "bsdtar": ["bsdtar", "xf"],
    "7z": ["7z", "x", "-y"],
}


def first_block_has_one_symbol(stream):
    """Whether the first block gives its symbol code as a single member."""
    bits = "".join(format(b, "08b") for b in stream[:8]).ljust(64, "0")
    at = 16
    n = int(bits[at:at + 5], 2)
    if n != 0:
        return False  # the length-code lengths follow; a normal symbol code
    return int(bits[at + 10:at + 19], 2) == 0


class OurStreamsInPeers(unittest.TestCase):
    def test_every_peer_extracts_every_stream(self):
        for (name, data), fast in itertools.product(rs.samples().items(), (False, True)):
            stream = rs.encode(data, fast)
            # Our stream ends with one zero byte so that the loader's reader,
            # which looks 16 bits ahead, never reads two bytes past it. LHA's
            # own data carry no such byte, and bsdtar and 7z refuse data left
            # over after the last code, so the archive holds the coded bits only.
            self.assertEqual(stream[-1:], b"\0", name)
            archive = lha.lh5_archive(name, data, stream[:-1])
            for peer, command in PEERS.items():
                if shutil.which(command[0]) is None:
                    self.skipTest(command[0] + " is not installed")
                if peer == "bsdtar" and len(data) > 0 and (
                        first_block_has_one_symbol(stream) or len(data) % 65535 == 1):
                    # libarchive refuses a block whose symbol code is a single
                    # member (count 0, then the value), a form the format has
                    # and LHA's own encoder writes; lhasa and 7z take it. A
                    # last segment of one byte is such a block, which libarchive
                    # takes only when enough padding bits happen to follow it.
                    continue
                with self.subTest(file=name, peer=peer, fast=fast), tempfile.TemporaryDirectory() as d:
                    path = os.path.join(d, "T.LZH")
                    with open(path, "wb") as f:
                        f.write(archive)
                    r = subprocess.run(command + [path], cwd=d, capture_output=True)
                    self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
                    with open(os.path.join(d, name), "rb") as f:
                        self.assertTrue(f.read() == data, "%s differs" % name)


class ProductStreamsAreTheEncoderStreams(unittest.TestCase):
    def test_redtool_stores_the_stream_the_peers_were_given(self):
        # redtool codes segments on many threads; the peers above read the
        # single-threaded encoder's stream. Both must be the same bytes.
        files = rs.samples()
        with tempfile.TemporaryDirectory() as d:
            for name, fast in itertools.product(("CODE.BIN", "MIXED.DAT", "S131072.DAT", "ZEROS.DAT"),
                                                (False, True)):
                path = os.path.join(d, name)
                with open(path, "wb") as f:
                    f.write(files[name])
                red = os.path.join(d, "ONE.RED")
                r = rs.redtool("create", *(["--fast"] if fast else []), "-o", red, path)
                self.assertEqual(r.returncode, 0, r.stderr)
                library = rs.read(red)
                self.assertEqual(library[24], 11, name)
                self.assertTrue(library[41:] == redlib.frame_pieces(rs.encode(files[name], fast)),
                                (name, fast))


class JlhaStreamsInRedtool(unittest.TestCase):
    def test_redtool_extracts_what_jlha_compressed(self):
        if shutil.which("jlha") is None:
            self.skipTest("jlha is not installed")
        files = rs.samples()
        with tempfile.TemporaryDirectory() as d:
            names = sorted(files)
            for name in names:
                with open(os.path.join(d, name), "wb") as f:
                    f.write(files[name])
            archive = os.path.join(d, "J.LZH")
            r = subprocess.run(["jlha", "co5q", archive] + names, cwd=d, capture_output=True)
            self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
            library = b""
            methods = set()
            with open(archive, "rb") as f:
                for entry in lha.entries(f.read()):
                    methods.add(entry.method)
                    self.assertEqual(entry.original_size, len(files[entry.name]))
                    self.assertIn(entry.method, ("-lh5-", "-lh0-"))
                    # LHA data end with the last code; the library's reader
                    # may look one byte past the stream, so one is added.
                    library += redlib.lha_member(entry, name=entry.name)
            self.assertIn("-lh5-", methods)
            red = os.path.join(d, "J.RED")
            with open(red, "wb") as f:
                f.write(library)
            r = rs.redtool("test", red)
            self.assertEqual(r.returncode, 0, r.stderr)
            out = os.path.join(d, "out")
            r = rs.redtool("extract", "-d", out, red)
            self.assertEqual(r.returncode, 0, r.stderr)
            for name in names:
                with open(os.path.join(out, name), "rb") as f:
                    self.assertTrue(f.read() == files[name], "%s differs" % name)


if __name__ == "__main__":
    unittest.main()
