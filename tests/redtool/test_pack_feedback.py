"""What create and installer tell a packager: a summary at the end (members,
bytes in and out, their ratio, the time; nothing with -q), and refusals of a
splash or icon that name what works and a command that makes it, which, run
with Debian's ImageMagick, makes a file the loader's own check accepts."""
import os
import re
import shlex
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import redtool_support as rs  # noqa: E402

CONVERT = "/usr/bin/convert"  # Debian's imagemagick


class Summary(rs.Scratch):
    def setUp(self):
        super().setUp()
        self.sources = []
        for name, data in (("A.TXT", b"text " * 3000), ("B.DAT", bytes(range(256)) * 10), ("C.BIN", b"")):
            path = self.path(name)
            rs.write(path, data)
            self.sources.append(path)
        self.bytes_in = 3000 * 5 + 2560

    def test_create_and_installer_end_with_a_summary_and_are_silent_with_q(self):
        engine = self.path("engine.exe")
        rs.write(engine, rs.pe_image())
        cases = [("create", [], "OUT.RED"),
                 ("installer", ["--loader", rs.LOADER, "--engine", engine], "SETUP.EXE")]
        for command, extra, name in cases:
            with self.subTest(command=command):
                out = self.path(name)
                r = rs.redtool(command, *extra, "-o", out, *self.sources)
                self.assertEqual(r.returncode, 0, r.stderr)
                line = r.stderr.strip().splitlines()[-1]
                members = 3 + (command == "installer")
                bytes_in = self.bytes_in + (os.path.getsize(engine) if command == "installer" else 0)
                match = re.fullmatch(r"redtool: wrote (.*): (\d+) members, ([\d,]+) bytes in, ([\d,]+) bytes out "
                                     r"\((.*)\) in (\d+\.\d) s", line)
                self.assertIsNotNone(match, line)
                self.assertEqual(match.group(1), out)
                self.assertEqual(int(match.group(2)), members)
                self.assertEqual(int(match.group(3).replace(",", "")), bytes_in)
                self.assertEqual(int(match.group(4).replace(",", "")), os.path.getsize(out))
                if command == "installer":
                    self.assertIn("the loader %s" % format(os.path.getsize(rs.LOADER), ","), match.group(5))
                r = rs.redtool(command, *extra, "-q", "-o", out, *self.sources)
                self.assertEqual((r.returncode, r.stderr), (0, ""))


@unittest.skipUnless(os.path.exists(CONVERT), "Debian's imagemagick is not installed")
class MadeByImageMagick(rs.Scratch):
    def setUp(self):
        super().setUp()
        self.picture = self.path("in.png")
        subprocess.run([CONVERT, "-size", "64x48", "gradient:red-blue", self.picture], check=True)
        self.engine = self.path("engine.exe")
        rs.write(self.engine, rs.pe_image())

    def installer(self, *args):
        return rs.redtool("installer", "--loader", rs.LOADER, "--engine", self.engine,
                          "-o", self.path("SETUP.EXE"), *args)

    def command_named(self, message, program="convert"):
        """The command the message gives, after "with: ", its words split as a shell would."""
        text = message[message.index("makes one with: ") + len("makes one with: "):].splitlines()[0]
        words = shlex.split(text.split(";")[0].split(")")[0])
        self.assertEqual(words[0], program)
        return [CONVERT] + words[1:]

    def test_imagemagick_s_default_bitmap_is_refused_with_what_works_and_the_command_makes_one(self):
        default = self.path("default.bmp")
        subprocess.run([CONVERT, self.picture, default], check=True)
        r = self.installer("--splash", default)
        self.assertEqual(r.returncode, 2, r.stderr)
        for words in ("its header is 124 bytes long", "40-byte BITMAPINFOHEADER", "12-byte BITMAPCOREHEADER",
                      "1, 4, 8 or 24 bits per pixel", "convert in.png -type palette BMP3:intro.bmp"):
            self.assertIn(words, r.stderr)
        command = self.command_named(r.stderr)
        subprocess.run(command, cwd=self.d, check=True)
        r = self.installer("--splash", self.path("intro.bmp"))
        self.assertEqual(r.returncode, 0, r.stderr)

    def test_an_icon_without_a_windows_95_image_is_refused_and_the_command_makes_one(self):
        deep = self.path("deep.ico")
        subprocess.run([CONVERT, self.picture, "-resize", "48x48!", deep], check=True)
        r = self.installer("--icon", deep)
        self.assertEqual(r.returncode, 2, r.stderr)
        self.assertIn("a 32x32 bitmap of 16 or 256 colours", r.stderr)
        command = self.command_named(r.stderr)
        subprocess.run(command, cwd=self.d, check=True)
        r = self.installer("--icon", self.path("icon.ico"))
        self.assertEqual(r.returncode, 0, r.stderr)


if __name__ == "__main__":
    unittest.main()
