"""The everyday options of the reading commands: wildcard patterns and the
exit code of a NAME that matches nothing, -q on every command, -v on test,
what -O refuses and what it honours, and an unknown command."""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import redlib  # noqa: E402
import redtool_support as rs  # noqa: E402

NO_MATCH = 11


class Fixture(unittest.TestCase):
    MEMBERS = {"README.TXT": b"read me\n", "SETUP.MAP": b"map one\n", "DATA.MAP": b"map two\n",
               "A1.DAT": b"a1", "B2.DAT": b"b2", "C3.BIN": b"c3"}

    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.d = self.tmp.name
        self.red = os.path.join(self.d, "SET.RED")
        with open(self.red, "wb") as f:
            f.write(b"".join(redlib.stored(n, c) for n, c in self.MEMBERS.items()))
        self.out = os.path.join(self.d, "out")

    def tearDown(self):
        self.tmp.cleanup()

    def extracted(self):
        return sorted(os.listdir(self.out)) if os.path.isdir(self.out) else []


class Patterns(Fixture):
    def test_patterns_choose_members_without_regard_to_ascii_case(self):
        cases = [
            (["*.MAP"], ["DATA.MAP", "SETUP.MAP"]),
            (["*.map"], ["DATA.MAP", "SETUP.MAP"]),
            (["??.DAT"], ["A1.DAT", "B2.DAT"]),
            (["[ab]?.*"], ["A1.DAT", "B2.DAT"]),
            (["[!ab]*.*", "readme.txt"], ["C3.BIN", "DATA.MAP", "README.TXT", "SETUP.MAP"]),
            (["*"], sorted(self.MEMBERS)),
            (["*.MAP", "setup.map"], ["DATA.MAP", "SETUP.MAP"]),
        ]
        for names, expected in cases:
            with self.subTest(names=names):
                r = rs.redtool("extract", "-d", self.out, self.red, *names)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(self.extracted(), expected)
                for name in expected:
                    self.assertEqual(rs.read(os.path.join(self.out, name)), self.MEMBERS[name])
                shutil.rmtree(self.out)

    def test_a_name_or_pattern_that_matches_nothing_stops_before_anything_is_written(self):
        cases = [
            (["*.EXE"], 'no member matches "*.EXE"'),
            (["README.TXT", "MISSING.TXT"], 'no member named "MISSING.TXT"'),
            (["*.MAP", "X?.DAT", "NONE"], 'no member named "NONE"; no member matches "X?.DAT"'),
        ]
        for names, words in cases:
            for extra in ([], ["-O"], ["--keep-going"]):
                with self.subTest(names=names, extra=extra):
                    r = rs.redtool("extract", *extra, *([] if extra == ["-O"] else ["-d", self.out]),
                                   self.red, *names)
                    self.assertEqual(r.returncode, NO_MATCH, r.stderr)
                    self.assertIn(words + "; nothing was extracted", r.stderr)
                    self.assertEqual(r.stdout, "")
                    self.assertFalse(os.path.exists(self.out))


class Quiet(Fixture):
    def test_q_silences_all_but_warnings_and_faults(self):
        long_name = os.path.join(self.d, "a long file name.txt")
        with open(long_name, "wb") as f:
            f.write(b"x")
        twice = os.path.join(self.d, "TWICE.RED")
        with open(twice, "wb") as f:
            f.write(redlib.stored("A.TXT", b"one") + redlib.stored("a.txt", b"two"))
        cases = [
            # What prints without -q, and what -q leaves.
            (["create", "-o", os.path.join(self.d, "N.RED"), long_name], "mapped", ""),
            (["installer", "--loader", rs.LOADER, "--force", "-o", os.path.join(self.d, "N.EXE"), long_name],
             "mapped", "warning: no engine"),
            (["test", self.red], "6 members, all good", ""),
            (["extract", "-d", self.out, twice], "passed over", ""),
            (["extract", "-O", twice], "passed over", ""),
        ]
        for args, chatter, kept in cases:
            with self.subTest(args=args[:1]):
                loud = rs.redtool(*args)
                self.assertEqual(loud.returncode, 0, loud.stderr)
                self.assertIn(chatter, loud.stdout + loud.stderr)
                shutil.rmtree(self.out, ignore_errors=True)
                quiet = rs.redtool(args[0], "-q", *args[1:])
                self.assertEqual(quiet.returncode, 0, quiet.stderr)
                self.assertNotIn(chatter, quiet.stdout + quiet.stderr)
                if kept:
                    self.assertIn(kept, quiet.stderr)
                else:
                    self.assertEqual(quiet.stderr, "")
                if args[0] == "extract" and "-O" in args:
                    self.assertEqual(quiet.stdout, "two")
                elif args[0] == "extract":
                    self.assertEqual(rs.read(os.path.join(self.out, "a.txt")), b"two")

    def test_q_keeps_the_listing_and_every_fault(self):
        r = rs.redtool("list", "-q", self.red)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn("6 members", r.stdout)
        damaged = os.path.join(self.d, "CUT.RED")
        with open(damaged, "wb") as f:
            f.write(rs.read(self.red)[:120])  # inside the third record
        for command in ("list", "test", "extract"):
            with self.subTest(command=command):
                r = rs.redtool(command, "-q", damaged)
                self.assertEqual(r.returncode, 1)
                self.assertIn("cut short", r.stderr)

    def test_q_and_v_cannot_be_given_together(self):
        for command in ("test", "extract"):
            r = rs.redtool(command, "-q", "-v", self.red)
            self.assertEqual(r.returncode, 2, r.stderr)
            self.assertIn("-q and -v cannot be given together", r.stderr)


class Verbose(Fixture):
    def test_v_on_test_names_each_member_found_good(self):
        r = rs.redtool("test", "-v", self.red)
        self.assertEqual(r.returncode, 0, r.stderr)
        lines = r.stdout.splitlines()
        self.assertEqual(len(lines), len(self.MEMBERS) + 1)
        for place, (line, name) in enumerate(zip(lines, self.MEMBERS), start=1):
            self.assertTrue(line.startswith("%s: member %d \"%s\"" % (self.red, place, name)), line)
            self.assertTrue(line.endswith(": good"), line)
        self.assertEqual(lines[-1], "%s: 6 members, all good" % self.red)

    def test_v_on_test_names_the_members_before_a_damaged_one(self):
        path = os.path.join(self.d, "BAD.RED")
        with open(path, "wb") as f:
            # A stored member whose two sizes differ, after a good one.
            f.write(redlib.stored("FIRST.TXT", b"1") + redlib.record("DATA.MAP", 8, 9) + b"map two\n")
        for jobs in ("1", "4"):
            with self.subTest(jobs=jobs):
                r = rs.redtool("test", "-v", "-j", jobs, path)
                self.assertEqual(r.returncode, 1)
                self.assertEqual(r.stdout, '%s: member 1 "FIRST.TXT" (record at offset 0): good\n' % path)
                self.assertIn("stored size (8) and expanded size (9) differ", r.stderr)


class StandardOutputOptions(Fixture):
    def test_options_that_O_cannot_honour_are_refused(self):
        cases = [
            (["-d", self.out], "-O writes to standard output and takes no -d"),
            (["--overwrite"], "takes no --overwrite"),
            (["--keep"], "takes no --keep"),
            (["--as-loader"], "-O and --as-loader cannot be given together"),
        ]
        for extra, words in cases:
            for option in ("-O", "--to-stdout"):
                with self.subTest(extra=extra, option=option):
                    r = rs.redtool("extract", option, *extra, self.red)
                    self.assertEqual(r.returncode, 2, r.stderr)
                    self.assertIn(words, r.stderr)
                    self.assertEqual(r.stdout, "")
        self.assertFalse(os.path.exists(self.out))

    def test_v_with_O_names_each_member_on_standard_error(self):
        r = rs.redtool("extract", "-O", "-v", self.red, "*.MAP")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stdout, "map one\nmap two\n")
        self.assertEqual(r.stderr.splitlines(), ["SETUP.MAP", "DATA.MAP"])


class UnknownCommand(unittest.TestCase):
    def test_an_unknown_command_is_a_usage_error_whatever_follows_it(self):
        for args in (["frob"], ["frob", "--help"], ["frob", "--version"], ["lst", "-q", "x.red"]):
            with self.subTest(args=args):
                r = rs.redtool(*args)
                self.assertEqual(r.returncode, 2, r.stderr)
                self.assertEqual(r.stdout, "")
                self.assertIn("redtool: unknown command " + args[0], r.stderr)
                self.assertIn("usage: redtool create", r.stderr)

    def test_help_and_version_of_known_commands_still_answer(self):
        for args in (["--help"], ["list", "--help"], ["--version"], ["extract", "--version"]):
            with self.subTest(args=args):
                r = rs.redtool(*args)
                self.assertEqual(r.returncode, 0, r.stderr)


if __name__ == "__main__":
    unittest.main()
