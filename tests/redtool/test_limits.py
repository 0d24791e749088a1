"""The format's 32-bit sizes and positions: a member holds less than 4 GiB, and
a library (with the loader in front, for an installer) ends below 4 GiB. The
limit is the library's real size: known before writing when every member is
stored, found as it is written when members are compressed, and never taken
from the members' expanded sizes. Sparse files stand in for large ones."""
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import redtool_support as rs  # noqa: E402

GiB = 1 << 30


class Limits(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.d = self.tmp.name

    def tearDown(self):
        self.tmp.cleanup()

    def sparse(self, name, size):
        """A file of size zero bytes that takes no room, or a skip where the
        file system cannot hold one."""
        path = os.path.join(self.d, name)
        try:
            with open(path, "wb") as f:
                f.truncate(size)
        except OSError as e:
            self.skipTest("the file system cannot hold a file of %d bytes: %s" % (size, e))
        if os.stat(path).st_blocks * 512 > 1 << 20:
            self.skipTest("the file system does not keep sparse files: %d bytes would take room" % size)
        return path

    def test_sizes_beyond_the_format_s_32_bits_are_refused_before_writing(self):
        huge = self.sparse("huge.bin", 4 * GiB)
        halves = [self.sparse("half%d.bin" % k, 3 * GiB) for k in range(2)]
        out = os.path.join(self.d, "OUT.RED")
        for args, words in [
            ([huge + "=HUGE.BIN"], "4 GiB or larger"),
            (["-0", halves[0] + "=A.BIN", halves[1] + "=B.BIN"], "would pass 4 GiB"),
        ]:
            with self.subTest(words=words):
                r = rs.redtool("create", "-o", out, *args)
                self.assertEqual(r.returncode, 1, r.stderr)
                self.assertIn(words, r.stderr)
                self.assertEqual(sorted(os.listdir(self.d)), ["half0.bin", "half1.bin", "huge.bin"])

    def test_a_member_of_4_gib_less_one_byte_packs_when_its_data_are_small(self):
        # 4 GiB - 1 zero bytes compress to about 2.6 MB: the expanded size
        # alone says nothing of where the library ends.
        zeros = self.sparse("zeros.bin", 4 * GiB - 1)
        out = os.path.join(self.d, "Z.RED")
        r = rs.redtool("create", "--fast", "-o", out, zeros + "=ZEROS.BIN")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertLess(os.path.getsize(out), 8 << 20)
        listing = rs.redtool("list", out)
        self.assertEqual(listing.returncode, 0, listing.stderr)
        self.assertEqual(listing.stdout.splitlines()[2].split()[:2], ["ZEROS.BIN", str(4 * GiB - 1)])


if __name__ == "__main__":
    unittest.main()
