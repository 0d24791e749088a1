"""The command line: usage errors exit 2, names are checked before anything is
written, and the listing is aligned columns with a total line."""
import os
import resource
import shutil
import signal
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import redtool_support as rs  # noqa: E402


class Usage(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.d = self.tmp.name
        self.file = os.path.join(self.d, "data.txt")
        with open(self.file, "wb") as f:
            f.write(b"some data\n" * 100)

    def tearDown(self):
        self.tmp.cleanup()

    def test_usage_errors_exit_2_and_write_nothing(self):
        out = os.path.join(self.d, "OUT.RED")
        cases = [
            ([], "usage"),
            (["frob"], "unknown command frob"),
            (["create", self.file], "no output file"),
            (["create", "-o", out], "no files to pack"),
            (["create", "-9", "-o", out, self.file], "unknown option -9"),
            (["create", "-o"], "-o needs a file name"),
            (["list"], "list needs a file"),
            (["test", "-", "a", "-"], "- (standard input) can be given once only"),
            (["extract", "-d"], "-d needs a folder name"),
            (["extract", "-j", "0", "x.red"], "-j needs a number of jobs"),
            # Each option names its own fault, whichever comes first.
            (["test", "-j", "2", "--codepage", "5", "a.red"], "redtool: --codepage needs one of"),
            (["test", "--codepage", "5", "-j", "2", "a.red"], "redtool: --codepage needs one of"),
            (["extract", "-j", "2", "--codepage", "abc", "a.red"], "redtool: --codepage needs one of"),
            (["extract", "--codepage", "932", "-j", "x", "a.red"], "redtool: -j needs a number of jobs"),
            (["test", "-j", "2", "--codepage"], "redtool: --codepage needs a code page number"),
            (["installer", "--manifest", "root", "-o", out, self.file], "redtool: --manifest root: the level"),
            (["create", "-o", out, "-o", out, self.file], "redtool: -o is given twice"),
            (["extract", "--keep", "--overwrite", "x.red"], "cannot be given together"),
            (["list", "--json", "-", "-"], "- (standard input) can be given once only"),
            (["create", "-o", "-", self.file], "not to standard output"),
            (["installer", "-o", out], "no files to pack"),
            (["create", "-o", out, self.file + "=TOOLONGNAME.TXT"], "longer than 12 characters"),
            (["create", "-o", out, self.file + "=SUB/A.TXT"], "path separator"),
            (["create", "-o", out, self.file + "=C:A.TXT"], "colon"),
            (["create", "-o", out, self.file + "=.."], "not a file name"),
            (["create", "-o", out, self.file + "=A*.TXT"], "'*'"),
            (["create", "-o", out, self.file + "=A.TXT", self.file + "=a.txt"], "already used"),
            (["create", "-o", self.file, self.file + "=A.TXT"], "is the output file itself"),
        ]
        for args, words in cases:
            with self.subTest(args=args):
                r = rs.redtool(*args)
                self.assertEqual(r.returncode, 2, r.stderr)
                self.assertIn(words, r.stderr)
                self.assertEqual(os.listdir(self.d), ["data.txt"])
        self.assertEqual(rs.read(self.file), b"some data\n" * 100)

    def test_every_command_answers_help_and_version(self):
        for command in ["", "create", "installer", "list", "test", "extract"]:
            words = [command] if command else []
            with self.subTest(command=command):
                r = rs.redtool(*words, "--help")
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertIn("usage: redtool " + command, r.stdout)
                self.assertIn("Exit codes:", r.stdout)
                r = rs.redtool(*words, "--version")
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertRegex(r.stdout, r"^redtool \(Tarvex\) \d+\.\d+\.\d+\n$")

    def test_double_dash_ends_the_options_of_every_command(self):
        # Files whose names look like options.
        dashed = os.path.join(self.d, "-5")
        with open(dashed, "wb") as f:
            f.write(b"dashed\n")
        out = os.path.join(self.d, "OUT.RED")
        r = rs.redtool("create", "-o", out, "--", "-5=DASH.TXT", cwd=self.d)
        self.assertEqual(r.returncode, 0, r.stderr)
        os.rename(out, os.path.join(self.d, "-L.RED"))
        shutil.copyfile(os.path.join(self.d, "-L.RED"), os.path.join(self.d, "PLAIN.RED"))
        # The mark may also stand after the file or among the member names.
        for args in (["list", "--", "-L.RED"], ["test", "--", "-L.RED"],
                     ["extract", "-d", "x", "--", "-L.RED"],
                     ["extract", "-d", "y", "--", "-L.RED", "-5"],
                     ["extract", "-d", "z", "PLAIN.RED", "--", "-5"],
                     ["extract", "-d", "v", "PLAIN.RED", "dash.txt", "--", "-5"]):
            with self.subTest(args=args):
                r = rs.redtool(*args, cwd=self.d)
                if args[-1] == "-5":
                    # "-5" is a member name here, not the option, and no member has it.
                    self.assertEqual(r.returncode, 11, r.stderr)
                    self.assertIn('no member named "-5"', r.stderr)
                else:
                    self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(rs.read(os.path.join(self.d, "x", "DASH.TXT")), b"dashed\n")
        r = rs.redtool("extract", "-d", "w", "PLAIN.RED", "--", "dash.txt", cwd=self.d)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(rs.read(os.path.join(self.d, "w", "DASH.TXT")), b"dashed\n")

    def test_unreadable_inputs_exit_1_and_write_nothing(self):
        out = os.path.join(self.d, "OUT.RED")
        missing = os.path.join(self.d, "none.txt")
        for args, words in [
            (["create", "-o", out, missing], "cannot open"),
            (["create", "-o", out, self.d + "=DIR"], "not a regular file"),
            (["installer", "--force", "--loader", missing, "-o", out, self.file], "cannot open the loader"),
            (["list", missing], "cannot open"),
            (["create", "-o", os.path.join(missing, "X.RED"), self.file], "cannot create"),
        ]:
            with self.subTest(args=args):
                r = rs.redtool(*args)
                self.assertEqual(r.returncode, 1, r.stderr)
                self.assertIn(words, r.stderr)
                self.assertEqual(os.listdir(self.d), ["data.txt"])

    def test_a_failed_write_is_named_with_its_reason_and_leaves_nothing(self):
        # A file size limit makes every write past 20000 bytes fail (EFBIG).
        def limit():
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
            resource.setrlimit(resource.RLIMIT_FSIZE, (20000, 20000))
        big = os.path.join(self.d, "big.bin")
        with open(big, "wb") as f:
            f.write(rs.samples()["CODE.BIN"])
        red = os.path.join(self.d, "BIG.RED")
        self.assertEqual(rs.redtool("create", "-o", red, big).returncode, 0)
        out = os.path.join(self.d, "out")
        for args, words in [
            (["create", "-o", os.path.join(self.d, "X.RED"), big], "X.RED: cannot write: File too large"),
            (["create", "-0", "-o", os.path.join(self.d, "X.RED"), big], "cannot write: File too large"),
            (["extract", "-d", out, red], 'member 1 "big.bin" (record at offset 0): cannot write '),
        ]:
            with self.subTest(args=args):
                r = subprocess.run([rs.REDTOOL] + args, preexec_fn=limit, capture_output=True, text=True)
                self.assertEqual(r.returncode, 1, r.stderr)
                self.assertIn(words, r.stderr)
                self.assertIn("File too large", r.stderr)
                self.assertEqual(sorted(os.listdir(self.d)), sorted(["BIG.RED", "big.bin", "data.txt"] +
                                                                    (["out"] if os.path.exists(out) else [])))
                if os.path.exists(out):
                    self.assertEqual(os.listdir(out), [], "no half member is left")

    def test_the_count_text_must_stand_once_in_the_loader_s_data(self):
        out = os.path.join(self.d, "SETUP.EXE")
        for image, words in [
            (rs.pe_image(data_payload=b"none\0"), "occurs 0 times"),
            (rs.pe_image(data_payload=b"0123456789\0" * 2), "occurs 2 times"),
            (rs.pe_image(data_payload=b"none\0", text_payload=b"0123456789\0"), "occurs 0 times"),
        ]:
            with self.subTest(words=words):
                loader = os.path.join(self.d, "L.EXE")
                with open(loader, "wb") as f:
                    f.write(image)
                r = rs.redtool("installer", "--force", "--loader", loader, "-o", out, self.file)
                self.assertEqual(r.returncode, 1, r.stderr)
                self.assertIn(words, r.stderr)
                self.assertFalse(os.path.exists(out))
                # Without a count to write, a bare PE file is loader enough.
                r = rs.redtool("installer", "--force", "--no-count", "--loader", loader, "-o", out, self.file)
                self.assertEqual(r.returncode, 0, r.stderr)
                # The loader as it is, but for the checksum, which covers the
                # whole installer.
                self.assertEqual(rs.checksum_as_in(rs.read(out)[:len(image)], image), image)
                os.remove(out)

    def test_create_accepts_no_count_and_writes_the_same_library(self):
        a, b = os.path.join(self.d, "A.RED"), os.path.join(self.d, "B.RED")
        self.assertEqual(rs.redtool("create", "-o", a, self.file).returncode, 0)
        self.assertEqual(rs.redtool("create", "--no-count", "-o", b, self.file).returncode, 0)
        self.assertEqual(rs.read(a), rs.read(b))

    def test_list_shows_aligned_columns_and_a_total(self):
        other = os.path.join(self.d, "big.bin")
        with open(other, "wb") as f:
            f.write(os.urandom(5000))
        os.utime(self.file, (846179220, 846179220))
        red = os.path.join(self.d, "L.RED")
        r = rs.redtool("create", "-o", red, self.file + "=DATA.TXT", other + "=BIG.BIN")
        self.assertEqual(r.returncode, 0, r.stderr)
        r = rs.redtool("list", red)
        self.assertEqual(r.returncode, 0, r.stderr)
        lines = r.stdout.splitlines()
        self.assertEqual(lines[0].split(), ["Name", "Expanded", "Stored", "Ratio", "Method", "Date", "Time", "Role"])
        data, big = lines[2].split(), lines[3].split()
        self.assertEqual(data[0], "DATA.TXT")
        self.assertEqual(data[1], "1000")
        self.assertEqual(data[4], "lh5")
        self.assertRegex(data[5], r"^1996-10-2[345]$")  # local time of the file's date
        self.assertEqual(big[:5], ["BIG.BIN", "5000", "5000", "100.0%", "stored"])
        total = lines[-1].split()
        self.assertEqual(total[:3], ["2", "members", "6000"])
        # Columns line up: every size ends where the header's does.
        end = lines[0].index("Expanded") + len("Expanded")
        for line in lines[2:4] + lines[-1:]:
            self.assertEqual(line[end - 1], line.split()[1 if line is not lines[-1] else 2][-1])


if __name__ == "__main__":
    unittest.main()
