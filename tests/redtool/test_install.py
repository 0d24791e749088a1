"""The install step: cmake --install with a prefix puts redtool, the loader and
the manual page in place, and the installed redtool finds its loader."""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import redtool_support as rs  # noqa: E402


class Install(unittest.TestCase):
    def test_an_installed_redtool_builds_installers_with_the_installed_loader(self):
        with tempfile.TemporaryDirectory() as d:
            prefix = os.path.join(d, "prefix")
            r = subprocess.run(["cmake", "--install", rs.REDTOOL_TREE, "--prefix", prefix],
                               capture_output=True, text=True)
            self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
            redtool = os.path.join(prefix, "bin", "redtool")
            loader = os.path.join(prefix, "share", "tarvex", "TARVEX.EXE")
            manual = os.path.join(prefix, "share", "man", "man1", "redtool.1")
            self.assertTrue(os.access(redtool, os.X_OK))
            self.assertEqual(rs.read(loader), rs.read(rs.LOADER))
            page = subprocess.run(["man", "-l", "-P", "cat", manual], capture_output=True, text=True,
                                  env=dict(os.environ, MANWIDTH="80", LC_ALL="C.UTF-8"))
            self.assertEqual(page.returncode, 0, page.stderr)
            for words in ["SPECIAL MEMBERS", "SOURCE_DATE_EPOCH", "EXIT STATUS", "--no-map"]:
                self.assertIn(words, page.stdout)

            engine = os.path.join(d, "engine.exe")
            with open(engine, "wb") as f:
                f.write(rs.pe_image())
            setup = os.path.join(d, "SETUP.EXE")
            r = subprocess.run([redtool, "installer", "--engine", engine, "-o", setup],
                               capture_output=True, text=True)
            self.assertEqual(r.returncode, 0, r.stderr)
            listing = subprocess.run([redtool, "list", setup], capture_output=True, text=True)
            self.assertEqual(listing.returncode, 0, listing.stderr)
            self.assertIn("V32.EXE", listing.stdout)
            # The installed magic names the installer to file(1).
            magic = os.path.join(prefix, "share", "tarvex", "tarvex.magic")
            named = subprocess.run(["file", "-b", "-m", magic, setup], capture_output=True, text=True)
            self.assertIn("an installer carrying a library, member count 0000000001", named.stdout)
            for name in ("binwalk.magic", "binwalk-extract.conf"):
                self.assertTrue(os.path.exists(os.path.join(prefix, "share", "tarvex", "binwalk", name)))

            # Without the installed loader it says how to name one.
            os.remove(loader)
            r = subprocess.run([redtool, "installer", "--engine", engine, "-o", setup],
                               capture_output=True, text=True)
            self.assertEqual(r.returncode, 1, r.stderr)
            self.assertIn("--loader TARVEX.EXE", r.stderr)
            shutil.rmtree(prefix)


if __name__ == "__main__":
    unittest.main()
