"""redtool test calls nothing good that is not: every byte of the file is
accounted for, a compressed member ends exactly at its expanded size, and what
the loader would refuse or mishandle is reported with exit code 1."""
import json
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import redlib  # noqa: E402
import redtool_support as rs  # noqa: E402

EMPTY_PIECE = b"\xff\xff"  # the check value of no bytes, alone


def installer(library, count=None):
    """The stand-in loader image with the library appended; count (when
    given) written into its count text."""
    text = b"0123456789\0" if count is None else b"%010d\0" % count
    return rs.pe_image(data_payload=text) + library


def compressed(name, stored, expanded):
    return redlib.record(name, len(stored), expanded, 11) + stored


class Strict(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        cls.text = rs.samples()["MIXED.DAT"]
        cls.stream = rs.encode(cls.text)
        assert len(cls.stream) > 2 * (redlib.PIECE_SIZE - 2)
        cls.one = redlib.stored("ONE.TXT", b"first member\n")
        cls.two = redlib.stored("TWO.TXT", b"second member\n" * 3)

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def write(self, data, name="CASE.RED"):
        path = os.path.join(tempfile.mkdtemp(dir=self.tmp.name), name)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def check(self, data, words, name="CASE.RED"):
        path = self.write(data, name)
        r = rs.redtool("test", path)
        self.assertEqual(r.returncode, 1, r.stdout + r.stderr)
        self.assertNotIn("all good", r.stdout)
        self.assertIn(path, r.stderr)
        for w in words:
            self.assertIn(w, r.stderr)
        return r.stderr

    def test_bytes_that_belong_nowhere_are_damage(self):
        library = self.one + self.two
        first_record_damaged = bytearray(library)
        first_record_damaged[30] ^= 1
        signature_damaged = b"XR" + library[2:]
        cut = len(self.one) + 2  # two bytes into the second record
        cases = [
            ("a file of \"RR\" alone", b"RR", "CASE.RED", ["2 bytes", "too few for a member record"]),
            ("a record cut 1 byte in", library[:len(self.one) + 1], "CASE.RED", ["1 byte", "too few"]),
            ("a record cut 3 bytes in", library[:len(self.one) + 3], "CASE.RED", ["3 bytes", "too few"]),
            ("a record cut 2 bytes in, with a count", installer(library[:cut], 1), "SETUP.EXE",
             ["2 bytes after the last member", "ignores them"]),
            ("3 stray bytes at the end", library + b"abc", "CASE.RED", ["3 bytes", "too few"]),
            ("stray bytes after a count's members", installer(library + b"\0" * 50, 2), "SETUP.EXE",
             ["50 bytes after the last member", "ignores them"]),
            ("the first record's signature damaged", signature_damaged, "CASE.RED",
             ["between the start of the file (offset 0) and the library"]),
            ("the first record of an installer damaged", installer(bytes(first_record_damaged)),
             "SETUP.EXE", ["between the end of the loader image", "a damaged member record starts",
                           "member it describes is lost"]),
            ("the same with a count", installer(bytes(first_record_damaged), 2), "SETUP.EXE",
             ["between the end of the loader image", "a damaged member record starts"]),
            ("bytes between the loader image and the library", installer(b"junk" * 4 + library),
             "SETUP.EXE", ["16 bytes between the end of the loader image"]),
        ]
        for what, data, name, words in cases:
            with self.subTest(what):
                self.check(data, words, name)

    def test_what_the_loader_refuses_or_mishandles_is_reported(self):
        cases = [
            ("a backslash", self.one + redlib.stored("A\\B.TXT", b"x"), ["member 2", "the loader stops"]),
            ("an empty name", self.one + redlib.stored("", b"x"), ["member 2", "the loader stops"]),
            ("\"..\"", redlib.stored("..", b"x"), ["member 1", "the loader stops"]),
            ("one name twice", self.one + self.two + redlib.stored("one.txt", b"again"),
             ["member 3 \"one.txt\"", "member 1 \"ONE.TXT\"", "only the later one stays"]),
            ("the launcher's name taken", redlib.stored("V32.EXE", b"engine")
             + redlib.stored("VELMOTOR.EXE", b"another"),
             ["member 2", "the loader writes it to the same file as member 1", "(VELMOTOR.EXE)"]),
            ("a name the loader passes over, twice", redlib.stored("V16.EXE", b"skipped")
             + self.one + redlib.stored("v16.exe", b"written"),
             ["member 3", "extract writes it to the same file as member 1"]),
        ]
        for what, data, words in cases:
            with self.subTest(what):
                self.check(data, words)
        self.check(installer(self.one, 0), ["count in the loader's data is 0"], "SETUP.EXE")

    def test_a_compressed_member_ends_exactly_at_its_expanded_size(self):
        framed = redlib.frame_pieces(self.stream)
        whole = compressed("TEXT.TXT", framed, len(self.text))
        r = rs.redtool("test", self.write(whole))
        self.assertEqual(r.returncode, 0, r.stderr)
        two_pieces = redlib.frame_pieces(self.stream[:2 * (redlib.PIECE_SIZE - 2)])
        cases = [
            ("one byte short of a match", compressed("RUNS.DAT", redlib.frame_pieces(rs.encode(
                bytes(range(256)) * 3)), 767), ["RUNS.DAT", "a match goes on 1 byte beyond it"]),
            ("one byte short of the last literal", compressed("AB.TXT", redlib.frame_pieces(
                rs.encode(b"AB")), 1), ["AB.TXT", "the last block has 1 symbol left"]),
            ("one byte short of the last stream byte", compressed("TEXT.TXT", framed,
                                                                 len(self.text) - 1),
             ["TEXT.TXT", "1 stored bytes are not used"]),
            ("far short", compressed("TEXT.TXT", framed, 100),
             ["TEXT.TXT", "not used"]),
            ("one empty piece", compressed("EMPTY.DAT", EMPTY_PIECE, 100000),
             ["EMPTY.DAT", "end early"]),
            ("a stream and nothing to produce", compressed("AB.TXT", redlib.frame_pieces(
                rs.encode(b"AB")), 0), ["AB.TXT", "stream bytes for an empty member"]),
            ("a stream cut at a piece boundary", compressed("TEXT.TXT", two_pieces, len(self.text)),
             ["TEXT.TXT", "end early"]),
            ("the same, then an empty piece",
             compressed("TEXT.TXT", two_pieces + EMPTY_PIECE, len(self.text)),
             ["TEXT.TXT", "end early"]),
        ]
        for what, data, words in cases:
            with self.subTest(what):
                self.check(data, words)

    def test_the_count_text_is_read_as_the_loader_reads_it(self):
        # A packaging step may write the count text in any form that the
        # loader's conversion reads (the C way: white space, a sign, digits up
        # to the first other character); redtool says what the loader extracts.
        library = self.one + self.two + redlib.stored("THREE.TXT", b"third member\n")
        left_over = "the loader extracts 2 of 3 members; 1 is left over"
        cases = [
            # the text, the loader's reading of it, what test says (None: good)
            (b"0000000003", 3, None),
            (b"0000000002", 2, left_over),
            (b"+000000002", 2, left_over),
            (b" 000000002", 2, left_over),
            (b"000000002x", 2, left_over),
            (b"-000000001", -1, "extracts all 3 members, then stops"),
            (b"4294967297", 2147483647, "2147483647 expected, 3 found"),
        ]
        for text, value, words in cases:
            with self.subTest(text=text):
                path = self.write(rs.pe_image(data_payload=text + b"\0") + library, "SETUP.EXE")
                r = rs.redtool("test", path)
                if words is None:
                    self.assertEqual(r.returncode, 0, r.stderr)
                    self.assertIn("3 members, all good", r.stdout)
                else:
                    self.assertEqual(r.returncode, 1, r.stdout + r.stderr)
                    self.assertIn(words, r.stderr)
                    self.assertIn('count text "%s" reads as %d' % (text.decode(), value),
                                  r.stderr)
                r = rs.redtool("list", "--json", path)
                if value > 3:  # more than the library holds: refused as the loader refuses it
                    self.assertEqual(r.returncode, 1)
                    self.assertIn(words, r.stderr)
                    continue
                self.assertEqual(r.returncode, 0, r.stderr)
                doc = json.loads(r.stdout)
                self.assertEqual(doc["member_count"]["text"], text.decode())
                self.assertEqual(doc["member_count"]["value"], value)
                self.assertEqual(len(doc["members"]), 3 if value < 0 else value)

    def test_an_empty_compressed_member_is_good(self):
        # The stored form of no bytes: one bare check pair, nothing to decode.
        data = compressed("EMPTY.DAT", EMPTY_PIECE, 0) + self.one
        path = self.write(data)
        r = rs.redtool("test", path)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn("2 members, all good", r.stdout)
        out = os.path.join(self.tmp.name, "empty-out")
        r = rs.redtool("extract", "-d", out, path)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(rs.read(os.path.join(out, "EMPTY.DAT")), b"")
        self.assertEqual(rs.read(os.path.join(out, "ONE.TXT")), b"first member\n")
        # Its check pair damaged, it is refused like any failed piece.
        r = rs.redtool("test", self.write(compressed("EMPTY.DAT", b"\xff\xfe", 0)))
        self.assertEqual(r.returncode, 1)
        self.assertIn("the check of piece 1 failed", r.stderr)

    def test_a_count_in_sections_that_overlap_is_read_once(self):
        # Two section headers naming the same data: the count text in it is
        # one text, not two (which would read as no count at all).
        image = bytearray(rs.pe_image(data_payload=b"0000000001\0"))
        first, second = 64 + 24 + 224, 64 + 24 + 224 + 40
        image[first + 16:first + 24] = image[second + 16:second + 24]  # raw size and place
        image[first + 36:first + 40] = image[second + 36:second + 40]  # flags: writable data
        r = rs.redtool("list", self.write(bytes(image) + self.one + self.two, "SETUP.EXE"))
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn("1 member ", r.stdout)
        self.assertNotIn("TWO.TXT", r.stdout)

    def test_libraries_the_loader_passes_over_are_accounted_for(self):
        skipped = redlib.stored("K.EXE", b"passed over " * 10)
        for what, data, name in (("a .RED file", skipped + self.one, "CASE.RED"),
                                 ("an installer", installer(skipped + self.one), "SETUP.EXE")):
            with self.subTest(what):
                r = rs.redtool("test", self.write(data, name))
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertIn("1 member, all good", r.stdout)


if __name__ == "__main__":
    unittest.main()
