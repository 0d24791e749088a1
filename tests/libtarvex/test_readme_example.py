"""README's libtarvex example, compiled by the build as a C program, run on
libraries that redtool makes (stored and compressed) and on a damaged one;
and the same example built against an installed libtarvex through
pkg-config."""
import os
import shutil
import subprocess
import tempfile
import unittest

import paths


def example():
    return os.path.join(paths.HOST_BIN, "tests", "libtarvex", "readme_example")


class ReadmeExample(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)
        self.files = {"V32.EXE": b"engine " * 3000, "NOTES.TXT": b"notes\n" * 40}
        for name, data in self.files.items():
            with open(os.path.join(self.dir.name, name), "wb") as f:
                f.write(data)

    def library(self, *options):
        out = os.path.join(self.dir.name, "LIB%d.RED" % len(options))
        subprocess.run([paths.REDTOOL, "create", *options, "-q", "-o", out,
                        *[os.path.join(self.dir.name, n) for n in self.files]], check=True)
        return out

    def run_example(self, program, red, env=None):
        return subprocess.run([program, red], capture_output=True, text=True, env=env,
                              timeout=120)

    def test_it_lists_and_tests_every_member_stored_or_compressed(self):
        for options in ([], ["-5"]):
            with self.subTest(options=options):
                r = self.run_example(example(), self.library(*options))
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(r.stdout,
                                 "V32.EXE           21000 bytes, written as VELMOTOR.EXE\n"
                                 "NOTES.TXT           240 bytes, written as NOTES.TXT\n")

    def test_a_damaged_member_is_named_and_ends_with_exit_code_1(self):
        red = self.library("-5")
        with open(red, "r+b") as f:
            f.seek(41 + 10)
            byte = f.read(1)
            f.seek(41 + 10)
            f.write(bytes([byte[0] ^ 0x55]))
        r = self.run_example(example(), red)
        self.assertEqual(r.returncode, 1)
        self.assertIn(red + ": member 1 \"V32.EXE\" (record at offset 0): ", r.stderr)

    def test_it_builds_against_the_installed_library_through_pkg_config(self):
        if shutil.which("pkg-config") is None or shutil.which("cc") is None:
            self.skipTest("pkg-config or cc is not installed (scripts/bootstrap)")
        prefix = os.path.join(self.dir.name, "prefix")
        subprocess.run(["cmake", "--install", paths.HOST_BIN, "--prefix", prefix],
                       check=True, capture_output=True)
        env = dict(os.environ, PKG_CONFIG_PATH=os.path.join(prefix, "lib", "pkgconfig"))
        flags = subprocess.run(["pkg-config", "--cflags", "--libs", "tarvex"], env=env,
                               check=True, capture_output=True, text=True).stdout.split()
        program = os.path.join(self.dir.name, "example")
        source = os.path.join(paths.HOST_BIN, "tests", "libtarvex", "readme_example.c")
        subprocess.run(["cc", "-std=c99", "-Wall", "-Werror", source, "-o", program, *flags],
                       check=True)
        env["LD_LIBRARY_PATH"] = os.path.join(prefix, "lib")
        r = self.run_example(program, self.library(), env)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn("written as VELMOTOR.EXE", r.stdout)


if __name__ == "__main__":
    unittest.main()
