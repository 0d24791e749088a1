"""Damaged inputs: every fault gives exit code 1 and one message naming the
file, the member and the fault, and extract writes nothing outside its folder."""
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import redlib  # noqa: E402
import redtool_support as rs  # noqa: E402

PIECE = redlib.PIECE_SIZE


class Damage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        d = cls.tmp.name
        cls.loader = os.path.join(d, "LOADER.EXE")
        with open(cls.loader, "wb") as f:
            f.write(rs.pe_image())
        # A stored member, then a compressed one of several pieces.
        cls.first = b"stored member\n" * 20
        cls.second = rs.samples()["CODE.BIN"][:40000]
        paths = []
        for name, data in (("FIRST.TXT", cls.first), ("SECOND.TXT", cls.second)):
            path = os.path.join(d, name)
            with open(path, "wb") as f:
                f.write(data)
            paths.append(path)
        cls.setup = os.path.join(d, "SETUP.EXE")
        r = rs.redtool("installer", "--force", "--loader", cls.loader, "-o", cls.setup, *paths)
        assert r.returncode == 0, r.stderr
        cls.red = os.path.join(d, "PAIR.RED")
        r = rs.redtool("create", "-o", cls.red, *paths)
        assert r.returncode == 0, r.stderr
        cls.image = rs.read(cls.setup)
        cls.loader_size = os.path.getsize(cls.loader)
        first, second = redlib.walk_records(cls.image, cls.loader_size)
        cls.first_record, cls.first_data, cls.first_stored = first.offset, first.data, first.stored_size
        cls.second_record, cls.second_data = second.offset, second.data
        cls.second_stored = second.stored_size
        assert second.storage_code == redlib.COMPRESSED and cls.second_stored > 3 * PIECE

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def variant(self, data):
        folder = tempfile.mkdtemp(dir=self.tmp.name)
        path = os.path.join(folder, "BAD.EXE")
        with open(path, "wb") as f:
            f.write(data)
        return folder, path

    def check_refused(self, data, *words):
        """test and extract both refuse with exit 1 and a message holding the
        file name and words; extract leaves its folder's parent untouched."""
        folder, path = self.variant(data)
        r = rs.redtool("test", path)
        self.assertEqual(r.returncode, 1, r.stdout + r.stderr)
        message = r.stderr
        self.assertEqual(message.count("\n"), 1, message)
        self.assertIn(path, message)
        for w in words:
            self.assertIn(w, message)
        self.assertNotIn("install", message.lower())
        out = os.path.join(folder, "out")
        r = rs.redtool("extract", "-d", out, path)
        self.assertEqual(r.returncode, 1, r.stdout + r.stderr)
        self.assertEqual(sorted(os.listdir(folder)), sorted(["BAD.EXE"] + (["out"] if os.path.exists(out) else [])))
        if os.path.exists(out):
            for name in os.listdir(out):
                self.assertIn(name, ("FIRST.TXT",), "only whole members stay behind")
        return message

    def flipped(self, offset, bit=0x10):
        data = bytearray(self.image)
        data[offset] ^= bit
        return bytes(data)

    def test_the_undamaged_installer_passes(self):
        r = rs.redtool("test", self.setup)
        self.assertEqual(r.returncode, 0, r.stderr)

    def test_a_flipped_bit_in_each_region_is_named(self):
        count_at = self.image.index(b"0000000002\0")
        last_piece = self.second_data + (self.second_stored - 1) // PIECE * PIECE
        cases = [
            ("loader's count text", (count_at + 9, 0x01), ["fewer members than its count", "3 expected"]),
            ("record name", self.second_record + 30, ["member 2", "check value is wrong"]),
            ("record type", self.second_record + 2, ["member 2", "unknown record type 17"]),
            ("record length", self.second_record + 3, ["member 2", "no member record"]),
            ("first piece", self.second_data + 100, ["member 2 \"SECOND.TXT\"", "piece 1 failed"]),
            ("second piece", self.second_data + PIECE + 7, ["SECOND.TXT", "piece 2 failed"]),
            ("last piece", last_piece + 1, ["SECOND.TXT", "piece %d failed" % (self.second_stored // PIECE + 1)]),
            ("last check byte", self.second_data + self.second_stored - 1, ["SECOND.TXT", "failed"]),
        ]
        for region, offset, words in cases:
            with self.subTest(region=region):
                at, bit = offset if isinstance(offset, tuple) else (offset, 0x10)
                self.check_refused(self.flipped(at, bit), *words)

    def test_a_bit_in_the_loader_code_is_not_the_library_s_concern(self):
        folder, path = self.variant(self.flipped(600))
        self.assertEqual(rs.redtool("test", path).returncode, 0)

    def test_truncations_are_named(self):
        cases = [
            ("at the second record", self.second_record, ["fewer members than its count", "2 expected, 1 found"]),
            ("inside the second record", self.second_record + 20, ["member 2", "cut short"]),
            ("inside the first member's data", self.first_data + 5, ["member 1 \"FIRST.TXT\"", "ends inside"]),
            ("inside the compressed data", self.second_data + PIECE + 10, ["member 2 \"SECOND.TXT\"", "ends inside"]),
            ("one byte short", len(self.image) - 1, ["SECOND.TXT", "ends inside"]),
        ]
        for where, length, words in cases:
            with self.subTest(where=where):
                self.check_refused(self.image[:length], *words)

    def test_a_count_too_high_is_named(self):
        data = self.image.replace(b"0000000002\0", b"0000000005\0")
        self.check_refused(data, "fewer members than its count", "5 expected, 2 found")

    def test_a_red_file_cut_at_a_record_boundary_is_a_shorter_library(self):
        red = rs.read(self.red)
        first = redlib.walk_records(red, 0)[0]
        folder, path = self.variant(red[:first.data + first.stored_size])
        r = rs.redtool("test", path)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn("1 member, all good", r.stdout)

    def test_a_damaged_first_record_of_a_red_file_is_named(self):
        red = bytearray(rs.read(self.red))
        red[30] ^= 1
        self.check_refused(bytes(red), "member 1 (record at offset 0)", "check value is wrong")

    def test_names_that_leave_the_folder_are_refused_before_anything_is_written(self):
        for name in ("../EVIL.TXT", "/tmp/EVIL", "..", "A\\B", "C:X", "A\nB"):
            with self.subTest(name=name):
                library = redlib.stored("GOOD.TXT", b"good") + redlib.stored(name, b"evil")
                folder, path = self.variant(library)
                out = os.path.join(folder, "out")
                r = rs.redtool("extract", "-d", out, path)
                self.assertEqual(r.returncode, 1, r.stderr)
                self.assertIn("member 2", r.stderr)
                self.assertIn("no plain file name", r.stderr)
                self.assertFalse(os.path.exists(out), "nothing is written, not even the folder")
                self.assertEqual(os.listdir(folder), ["BAD.EXE"])

    def test_a_link_in_the_folder_does_not_lead_outside(self):
        folder, path = self.variant(redlib.stored("LINK.TXT", b"inside"))
        out = os.path.join(folder, "out")
        os.mkdir(out)
        target = os.path.join(folder, "TARGET")
        with open(target, "wb") as f:
            f.write(b"outside")
        os.symlink(target, os.path.join(out, "LINK.TXT"))
        r = rs.redtool("extract", "-d", out, path)
        self.assertEqual(r.returncode, 1)
        self.assertIn("already exists", r.stderr)
        self.assertEqual(rs.read(target), b"outside")
        r = rs.redtool("extract", "--overwrite", "-d", out, path)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(rs.read(target), b"outside")
        self.assertEqual(rs.read(os.path.join(out, "LINK.TXT")), b"inside")

    def test_odd_storage_codes_and_sizes_are_named(self):
        cases = [
            (redlib.record("DEL.TXT", 3, 3, 9) + b"abc", ["member 1 \"DEL.TXT\"", "marked for deletion"]),
            (redlib.record("ODD.TXT", 3, 3, 7) + b"abc", ["unknown storage code 7"]),
            (redlib.record("SIZE.TXT", 3, 4, 1) + b"abc", ["stored size (3) and expanded size (4) differ"]),
            (redlib.compressed("LONG.TXT", b"x" * 100, rs.encode(b"x" * 100)[:-1] + bytes(5000)),
             ["LONG.TXT", "not used"]),
            (redlib.compressed("SHORT.TXT", b"x" * 100000, rs.encode(b"x" * 100000)[:-3]),
             ["SHORT.TXT", "end early"]),
        ]
        for library, words in cases:
            with self.subTest(words=words):
                self.check_refused(library, *words)

    def test_a_library_led_by_k_exe_is_passed_over_as_the_loader_does(self):
        inner = redlib.stored("INNER.TXT", b"inner member")
        for front in (b"", rs.pe_image()):
            with self.subTest(installer=bool(front)):
                data = front + redlib.stored("K.EXE", b"skipped " * 10) + redlib.stored("REAL.TXT", b"real")
                folder, path = self.variant(data)
                r = rs.redtool("list", path)
                self.assertEqual(r.returncode, 0, r.stderr)
                names = [line.split()[0] for line in r.stdout.splitlines()[2:-2]]
                self.assertEqual(names, ["REAL.TXT"])
        # A member holding a library of its own is still one member.
        folder, path = self.variant(redlib.stored("OUTER.RED", inner) + redlib.stored("NEXT.TXT", b"next"))
        r = rs.redtool("list", path)
        self.assertEqual([line.split()[0] for line in r.stdout.splitlines()[2:-2]], ["OUTER.RED", "NEXT.TXT"])

    def test_a_file_without_a_library_is_named(self):
        self.check_refused(rs.pe_image() + b"no library here", "no library found")
        self.check_refused(rs.pe_image(), "no library found", "nothing follows the loader image")

    def test_a_cut_inside_the_first_record_reads_the_same_in_an_installer_and_a_red_file(self):
        red = rs.read(self.red)
        for cut in (4, 20, 40):
            with self.subTest(cut=cut):
                expected = "the record is cut short: the file ends %d bytes into it" % cut
                for data, offset in ((self.image[:self.first_record + cut], self.first_record),
                                     (red[:cut], 0)):
                    message = self.check_refused(data, "member 1", expected)
                    self.assertIn("record at offset %d" % offset, message)

    def test_a_failed_extract_names_keep_going_when_whole_members_could_be_saved(self):
        # The records are all read before anything is written; damaged data
        # are met in the member's turn, after the members before it.
        cases = [
            ("cut in the second member's data", self.image[:self.second_data + PIECE + 10],
             "nothing was extracted (--keep-going extracts the 1 member that is whole)", True),
            ("a damaged piece of the second, last member", self.flipped(self.second_data + 100),
             "the 1 member before it was extracted", False),
            ("cut in the first, only member's data", self.image[:self.first_data + 5],
             "nothing was extracted", False),
        ]
        for what, data, told, hinted in cases:
            with self.subTest(what):
                folder, path = self.variant(data)
                out = os.path.join(folder, "out")
                r = rs.redtool("extract", "-d", out, path)
                self.assertEqual(r.returncode, 1, r.stderr)
                self.assertTrue(r.stderr.rstrip().endswith(told), r.stderr)
                self.assertEqual("--keep-going" in r.stderr, hinted, r.stderr)
                if hinted:
                    r = rs.redtool("extract", "--keep-going", "-d", out + "2", path)
                    self.assertEqual((r.returncode, os.listdir(out + "2")), (1, ["FIRST.TXT"]), r.stderr)


if __name__ == "__main__":
    unittest.main()
