"""Every member reachable: a library that holds a name more than once (as
the loader meets it, ASCII letters without regard to case). By default
extract leaves what the loader leaves, the later member, and names the
earlier as passed over; #N chooses a member by its place; --collisions
rename writes every one, the earlier under a name of its own, each named."""
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import redlib  # noqa: E402
import redtool_support as rs  # noqa: E402

# place: (name, content)
MEMBERS = [("A.TXT", b"first"), ("B.TXT", b"b"), ("a.txt", b"second"), ("A.TXT", b"third"),
           ("README", b"no extension"), ("README", b"again")]


class RepeatedNames(rs.Scratch):
    def setUp(self):
        super().setUp()
        self.red = self.path("DUP.RED")
        rs.write(self.red, b"".join(redlib.stored(n, c) for n, c in MEMBERS))

    def extract(self, *args):
        out = self.path("out")
        r = rs.redtool("extract", "-d", out, *args)
        files = {n: rs.read(os.path.join(out, n)) for n in sorted(os.listdir(out))} if os.path.isdir(out) else {}
        return r, files

    def test_by_default_the_later_member_of_a_name_is_extracted_and_the_earlier_named(self):
        r = rs.redtool("extract", "-O", self.red, "A.TXT")
        self.assertEqual((r.returncode, r.stdout), (0, "third"), r.stderr)
        self.assertIn('member 1 "A.TXT"', r.stderr)
        self.assertIn("passed over", r.stderr)
        self.assertIn("#1", r.stderr)
        self.assertIn("--collisions rename", r.stderr)

    def test_a_place_chooses_its_member_whatever_its_name(self):
        cases = [(["#1"], "first"), (["#3"], "second"), (["#4"], "third"), (["#2", "#5"], "bno extension"),
                 (["#0001"], "first")]
        for names, expected in cases:
            with self.subTest(names=names):
                r = rs.redtool("extract", "-O", self.red, *names)
                self.assertEqual((r.returncode, r.stdout), (0, expected), r.stderr)

    def test_a_place_beyond_the_library_matches_nothing(self):
        for place in ("#7", "#0", "#99999999999"):
            with self.subTest(place=place):
                r, files = self.extract(self.red, place)
                self.assertEqual(r.returncode, 11, r.stderr)
                self.assertEqual(files, {})
                self.assertIn(place, r.stderr)

    def test_rename_writes_every_member_and_names_each_rename(self):
        r, files = self.extract("--collisions", "rename", self.red)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(files, {"A#1.TXT": b"first", "a#3.txt": b"second", "A.TXT": b"third",
                                 "B.TXT": b"b", "README#5": b"no extension", "README": b"again"})
        for place, written, later in ((1, "A#1.TXT", 3), (3, "a#3.txt", 4), (5, "README#5", 6)):
            line = next(l for l in r.stderr.splitlines() if 'member %d "' % place in l)
            self.assertIn("written as %s" % os.path.join(self.path("out"), written), line)
            self.assertIn("member %d of the same name comes later" % later, line)
        self.assertNotIn("passed over", r.stderr)

    def test_rename_keeps_clear_of_a_member_that_holds_the_new_name(self):
        rs.write(self.red, redlib.stored("A.TXT", b"1") + redlib.stored("A#1.TXT", b"2") +
                 redlib.stored("A.TXT", b"3"))
        r, files = self.extract("--collisions", "rename", self.red)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(files, {"A#1#.TXT": b"1", "A#1.TXT": b"2", "A.TXT": b"3"})

    def test_rename_and_the_default_are_the_only_policies(self):
        for policy, code in (("loader", 0), ("rename", 0), ("overwrite", 2), ("", 2)):
            with self.subTest(policy=policy):
                r = rs.redtool("extract", "--collisions", policy, "-O", self.red, "B.TXT")
                self.assertEqual(r.returncode, code, r.stderr)
                if code == 2:
                    self.assertIn("--collisions", r.stderr)

    def test_as_loader_writes_what_the_loader_writes_and_takes_no_rename(self):
        r, files = self.extract("--as-loader", "--collisions", "rename", self.red)
        self.assertEqual(r.returncode, 2, r.stderr)
        self.assertEqual(files, {})


if __name__ == "__main__":
    unittest.main()
