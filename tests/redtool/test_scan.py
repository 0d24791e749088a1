"""redtool scan: every library in a tree, wherever it lies in a file (an
installer's as the loader finds it, a .RED file, one joined to other bytes),
each checked as test checks it, with the walk's order kept on any number of
threads, symbolic links passed over unless asked, and nothing written."""
import json
import os
import random
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import redtool_support as rs  # noqa: E402


def scan_json(*args):
    r = rs.redtool("scan", "--json", *args)
    lines = [json.loads(line) for line in r.stdout.splitlines()]
    return r, lines[:-1], lines[-1]["summary"]


class Scan(rs.Scratch):
    def setUp(self):
        super().setUp()
        rng = random.Random(31)
        self.data = rng.randbytes(5000)
        rs.write(self.path("DATA.BIN"), self.data)
        rs.write(self.path("README.TXT"), b"read me\n" * 40)
        self.tree = self.path("tree")
        os.makedirs(os.path.join(self.tree, "cd", "setup"))
        self.installer = os.path.join(self.tree, "cd", "setup", "SETUP.EXE")
        r = rs.redtool("installer", "--force", "-o", self.installer, self.path("DATA.BIN"),
                       self.path("README.TXT"))
        self.assertEqual(r.returncode, 0, r.stderr)
        self.red = os.path.join(self.tree, "data.red")
        r = rs.redtool("create", "-o", self.red, self.path("README.TXT"))
        self.assertEqual(r.returncode, 0, r.stderr)
        # A library joined to other bytes: found by its first record.
        self.prefix = rng.randbytes(1234)
        self.joined = os.path.join(self.tree, "joined.bin")
        rs.write(self.joined, self.prefix + rs.read(self.red) + rng.randbytes(777))
        self.plain = os.path.join(self.tree, "notes.txt")
        rs.write(self.plain, b"RR is not a record\n" * 50)
        self.noise = os.path.join(self.tree, "noise.bin")
        rs.write(self.noise, rng.randbytes(3 << 20) + b"RR" * 5000)
        self.loader = json.loads(rs.redtool("list", "--json", self.installer).stdout)

    def test_every_library_is_found_with_its_kind_offset_members_and_verdict(self):
        r, files, summary = scan_json(self.tree)
        self.assertEqual(r.returncode, 0, r.stderr)
        found = {os.path.relpath(f["file"], self.tree):
                 [(x["offset"], x["kind"], x["members"], x["verdict"]) for x in f["libraries"]]
                 for f in files}
        self.assertEqual(found, {
            os.path.join("cd", "setup", "SETUP.EXE"):
                [(self.loader["library_start"], "installer", 2, "good")],
            "data.red": [(0, "library", 1, "good")],
            "joined.bin": [(len(self.prefix), "carved", 1, "good")],
            "noise.bin": [],
            "notes.txt": [],
        })
        installer = next(f for f in files if f["file"] == self.installer)
        self.assertEqual(installer["libraries"][0]["loader"], self.loader["loader"])
        self.assertEqual(installer["size"], os.path.getsize(self.installer))
        self.assertEqual(summary, {"files": 5, "bytes": sum(f["size"] for f in files),
                                   "libraries": 3, "damaged": 0, "unreadable": 0,
                                   "without_library": 2})

    def test_the_text_report_has_a_line_a_library_and_a_summary(self):
        r = rs.redtool("scan", self.tree)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(len(r.stdout.splitlines()), 4, r.stdout)
        self.assertIn("%s: offset 0: library of 1 member, good" % self.red, r.stdout)
        self.assertIn("%s: offset %d: carved of 1 member, good" % (self.joined, len(self.prefix)),
                      r.stdout)
        self.assertIn("%s: offset %d: installer of 2 members, good (loader %s)"
                      % (self.installer, self.loader["library_start"],
                         self.loader["loader"]["version"]), r.stdout)
        self.assertTrue(r.stdout.endswith(
            "5 files: 3 libraries found, 0 damaged, 0 unreadable, 2 without a library\n"))

    def test_a_damaged_find_is_named_and_exits_1(self):
        data = bytearray(rs.read(self.joined))
        data[len(self.prefix) + 41 + 8] ^= 0xFF  # inside the member's compressed data
        rs.write(self.joined, bytes(data))
        r, files, summary = scan_json(self.tree)
        self.assertEqual(r.returncode, 1)
        joined = next(f for f in files if f["file"] == self.joined)["libraries"][0]
        self.assertEqual(joined["verdict"], "damaged")
        self.assertIn(self.joined, joined["faults"][0])
        self.assertIn(self.joined, r.stderr)
        self.assertEqual(summary["damaged"], 1)

    def test_any_number_of_threads_gives_the_same_report(self):
        for i in range(40):
            rs.write(os.path.join(self.tree, "copy%02d.red" % i), rs.read(self.red))
        one = rs.redtool("scan", "--json", "-j", "1", self.tree)
        many = rs.redtool("scan", "--json", "-j", "6", self.tree)
        self.assertEqual(one.returncode, 0, one.stderr)
        self.assertEqual(one.stdout, many.stdout)

    def test_symbolic_links_are_followed_only_when_asked(self):
        os.symlink(self.installer, os.path.join(self.tree, "link.exe"))
        os.symlink(self.tree, os.path.join(self.tree, "cd", "loop"))  # a cycle with -L
        _, files, _ = scan_json(self.tree)
        self.assertNotIn(os.path.join(self.tree, "link.exe"), [f["file"] for f in files])
        r, files, summary = scan_json("-L", self.tree)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn(os.path.join(self.tree, "link.exe"), [f["file"] for f in files])
        self.assertEqual(summary["libraries"], 4)

    def test_files_named_folders_and_faults(self):
        os.mkfifo(os.path.join(self.tree, "fifo"))  # passed over, never opened
        missing = self.path("missing.exe")
        r, files, summary = scan_json(self.red, missing, self.tree)
        self.assertEqual(r.returncode, 1)
        self.assertEqual(files[0]["file"], self.red)
        self.assertEqual(files[1]["error"]["kind"], "unreadable")
        self.assertIn("missing.exe: cannot open", r.stderr)
        self.assertEqual(summary["unreadable"], 1)
        self.assertEqual(summary["files"], 7)

    def test_standard_input_is_scanned_once(self):
        r = subprocess.run([rs.REDTOOL, "scan", "-"], input=rs.read(self.joined),
                           capture_output=True)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn(b"standard input: offset %d: carved of 1 member, good" % len(self.prefix),
                      r.stdout)
        r = rs.redtool("scan", "-", self.tree, "-")
        self.assertEqual(r.returncode, 2)

    def test_scan_writes_nothing(self):
        def state():
            return sorted((os.path.join(d, n), os.path.getmtime(os.path.join(d, n)))
                          for d, _, names in os.walk(self.d) for n in names)
        before = state()
        self.assertEqual(rs.redtool("scan", "-q", self.d).returncode, 0)
        self.assertEqual(state(), before)


if __name__ == "__main__":
    unittest.main()
