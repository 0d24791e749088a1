"""list and test over many files, as gzip -t and unzip -t take them: each
file's result in turn, a closing summary (files, libraries found, damaged,
unreadable, without a library), exit 1 when any file failed and 2 for a usage
fault; list --json gives one JSON object a file (JSON Lines), an error object
where a file holds no library or cannot be read, and the summary last."""
import json
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import redtool_support as rs  # noqa: E402


class ManyFiles(rs.Scratch):
    def setUp(self):
        super().setUp()
        for name, text in (("A.TXT", b"alpha\n" * 300), ("B.TXT", b"beta\n" * 50)):
            rs.write(self.path(name), text)
        self.good = self.path("good.red")
        r = rs.redtool("create", "-o", self.good, self.path("A.TXT"), self.path("B.TXT"))
        self.assertEqual(r.returncode, 0, r.stderr)
        self.other = self.path("other.red")
        r = rs.redtool("create", "-0", "-o", self.other, self.path("B.TXT"))
        self.assertEqual(r.returncode, 0, r.stderr)
        data = rs.read(self.good)
        self.cut = self.path("cut.red")
        rs.write(self.cut, data[:len(data) - 20])
        self.plain = self.path("A.TXT")
        self.missing = self.path("missing.red")

    def test_test_checks_each_file_in_turn_and_sums_up(self):
        cases = [
            ([self.good, self.other], 0, "2 files: 2 libraries found, 0 damaged, 0 unreadable, "
                                         "0 without a library"),
            ([self.good, self.cut, self.missing, self.plain, self.other], 1,
             "5 files: 3 libraries found, 1 damaged, 1 unreadable, 1 without a library"),
        ]
        for files, code, summary in cases:
            with self.subTest(files=[os.path.basename(f) for f in files]):
                r = rs.redtool("test", *files)
                self.assertEqual(r.returncode, code, r.stderr)
                self.assertEqual(r.stdout.splitlines()[-1], summary)
                good = [line.split(":")[0] for line in r.stdout.splitlines() if "all good" in line]
                self.assertEqual(good, [f for f in files if f in (self.good, self.other)])
                for f in files:
                    if f not in (self.good, self.other):
                        self.assertIn("redtool: %s: " % f, r.stderr)

    def test_one_file_is_as_before_without_a_summary(self):
        r = rs.redtool("test", self.good)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stdout, "%s: 2 members, all good\n" % self.good)
        r = rs.redtool("test", self.cut)
        self.assertEqual(r.returncode, 1)
        self.assertEqual(r.stdout, "")
        self.assertEqual(len(r.stderr.splitlines()), 1, r.stderr)

    def test_list_names_each_file_before_its_listing(self):
        r = rs.redtool("list", self.good, self.other)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertTrue(r.stdout.startswith(self.good + ":\n"))
        self.assertIn("\n%s:\n" % self.other, r.stdout)
        self.assertEqual(r.stdout.count("A.TXT"), 1)
        self.assertEqual(r.stdout.count("B.TXT"), 2)
        self.assertTrue(r.stdout.endswith("0 without a library\n"))

    def test_list_json_gives_one_object_a_file_and_the_summary_last(self):
        files = [self.good, self.missing, self.plain, self.cut, self.other]
        r = rs.redtool("list", "--json", *files)
        self.assertEqual(r.returncode, 1)
        lines = r.stdout.splitlines()
        self.assertEqual(len(lines), len(files) + 1)
        docs = [json.loads(line) for line in lines]
        self.assertEqual([d["file"] for d in docs[:-1]], files)
        self.assertEqual(docs[-1], {"summary": {
            "files": 5, "bytes": sum(os.path.getsize(f) for f in files if os.path.exists(f)),
            "libraries": 3, "damaged": 1, "unreadable": 1, "without_library": 1}})
        good, missing, plain, cut, other = docs[:-1]
        self.assertEqual([m["name"] for m in good["members"]], ["A.TXT", "B.TXT"])
        self.assertNotIn("error", good)
        self.assertEqual(missing["error"]["kind"], "unreadable")
        self.assertIn("cannot open", missing["error"]["message"])
        self.assertEqual(plain["error"]["kind"], "no library")
        self.assertEqual(set(plain), {"file", "error"})
        self.assertEqual(cut["error"]["kind"], "damaged")
        self.assertEqual(cut["error"]["place"], 2)
        self.assertEqual([m["name"] for m in cut["members"]], ["A.TXT"])
        self.assertEqual(other["total"]["members"], 1)

    def test_list_json_of_one_file_without_a_library_is_still_an_object(self):
        for path, kind in ((self.plain, "no library"), (self.missing, "unreadable"),
                           (self.path("empty"), "no library")):
            with self.subTest(kind=kind, path=os.path.basename(path)):
                if path.endswith("empty"):
                    rs.write(path, b"")
                r = rs.redtool("list", "--json", path)
                self.assertEqual(r.returncode, 1)
                doc = json.loads(r.stdout)
                self.assertEqual(doc["file"], path)
                self.assertEqual(doc["error"]["kind"], kind)
                self.assertIn(path, r.stderr)

    def test_standard_input_once_among_files(self):
        r = rs.redtool("test", self.good, "-", input=rs.read(self.other), text=False)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn(b"standard input: 1 member, all good\n", r.stdout)
        r = rs.redtool("test", "-", self.good, "-")
        self.assertEqual(r.returncode, 2)
        self.assertIn("can be given once only", r.stderr)

    def test_quiet_leaves_the_faults_alone(self):
        r = rs.redtool("test", "-q", self.good, self.cut)
        self.assertEqual(r.returncode, 1)
        self.assertEqual(r.stdout, "")
        self.assertIn(self.cut, r.stderr)


if __name__ == "__main__":
    unittest.main()
