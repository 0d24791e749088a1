"""The magic for the tools collections are sorted with, run through Debian's
own: file(1) with tarvex.magic names a .RED library and an installer with its
member count, and tells a bare loader from an installer; binwalk with its
signature finds each member record where scan finds the library, and its
extraction rule hands the bytes to redtool, which extracts the members."""
import os
import pwd
import shutil
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import paths  # noqa: E402
import redtool_support as rs  # noqa: E402

MAGIC = os.path.join(paths.ROOT, "tools", "redtool", "magic")


def file_says(path):
    r = subprocess.run(["file", "-b", "-m", os.path.join(MAGIC, "tarvex.magic"), path],
                       capture_output=True, text=True)
    return r.stdout.strip()


class Magic(rs.Scratch):
    def setUp(self):
        super().setUp()
        self.text = self.path("README.TXT")
        rs.write(self.text, b"a text to pack\n" * 30)
        self.data = self.path("DATA.BIN")
        rs.write(self.data, bytes(range(256)) * 20)

    def build(self, name, *args):
        path = self.path(name)
        r = rs.redtool(*args, "-q", "-o", path, self.text, self.data)
        self.assertEqual(r.returncode, 0, r.stderr)
        return path

    @unittest.skipUnless(shutil.which("file"), "file is needed")
    def test_file_names_libraries_and_installers(self):
        version = next(line.split()[-1] for line in rs.redtool("--version").stdout.splitlines())
        cases = [
            (self.build("x.red", "create", "-0"),
             "Tarvex library (.RED), first member README.TXT (stored, 450 bytes)"),
            (self.build("count.exe", "installer", "--force"),
             "Tarvex loader %s, an installer carrying a library, member count 0000000002" % version),
            (self.build("nocount.exe", "installer", "--force", "--no-count"),
             "Tarvex loader %s, an installer carrying a library, no member count" % version),
            (rs.LOADER, "Tarvex loader %s, no library" % version),
        ]
        for path, said in cases:
            with self.subTest(path=os.path.basename(path)):
                self.assertEqual(file_says(path), said)
        self.assertNotIn("Tarvex", file_says(self.text))
        other = self.path("other.exe")
        rs.write(other, rs.pe_image())
        self.assertNotIn("Tarvex", file_says(other))

    @unittest.skipUnless(shutil.which("binwalk"), "binwalk is needed")
    def test_binwalk_finds_the_records_and_its_rule_extracts_with_redtool(self):
        red = rs.read(self.build("x.red", "create"))
        prefix = bytes(range(7, 250)) * 9
        joined = self.path("joined.bin")
        rs.write(joined, prefix + red + b"\xff" * 300)
        r = subprocess.run(["binwalk", "-m", os.path.join(MAGIC, "binwalk.magic"), joined],
                           capture_output=True, text=True)
        self.assertEqual(r.returncode, 0, r.stderr)
        found = [int(line.split()[0]) for line in r.stdout.splitlines()
                 if "Tarvex library member record" in line]
        self.assertEqual(found[0], len(prefix))
        self.assertEqual(len(found), 2)  # a line a record
        self.assertIn('name: "README.TXT"', r.stdout)
        # The rule as the extraction configuration gives it, with redtool found on PATH.
        with open(os.path.join(MAGIC, "binwalk-extract.conf")) as f:
            rule = next(line for line in f if line.startswith("^tarvex library"))
        rule = rule.strip().rsplit(":", 1)[0].replace("'", "")
        env = dict(os.environ, PATH=os.path.dirname(rs.REDTOOL) + os.pathsep + os.environ["PATH"],
                   HOME=self.aside)
        r = subprocess.run(["binwalk", "-e", "--run-as=" + pwd.getpwuid(os.getuid()).pw_name,
                            "-C", self.path("out"), "-m", os.path.join(MAGIC, "binwalk.magic"),
                            "--dd=" + rule, joined], capture_output=True, text=True, env=env,
                           cwd=self.d)
        self.assertEqual(r.returncode, 0, r.stderr)
        members = next(os.path.join(d, "") for d, _, names in os.walk(self.path("out"))
                       if d.endswith("%X.red.members" % len(prefix)))
        self.assertEqual(rs.read(members + "README.TXT"), rs.read(self.text))
        self.assertEqual(rs.read(members + "DATA.BIN"), rs.read(self.data))


if __name__ == "__main__":
    unittest.main()
