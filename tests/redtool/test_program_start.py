"""redtool's start on Windows and on Linux: the command line reaches the
program as the same UTF-8 text (from the wide command line under Wine), and
a pipe gets those bytes as they are; the program finds its own path."""
import os
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import paths  # noqa: E402

HOST_PROBE = paths.host_program("tests", "redtool", "program_probe")
WINE_PROBE = paths.win32_program("tests", "redtool", "program_probe.exe")
WINE_RUN = os.path.join(paths.SCRIPTS, "wine-run")

ARGUMENTS = ["plain", "Łukasz", "Кириллица", "漢字.TXT", "emoji 😀", "a b", "quote\"d", ""]


class Start(unittest.TestCase):
    def run_probe(self, command):
        r = subprocess.run(command + ARGUMENTS, capture_output=True, timeout=300,
                           env=dict(os.environ, LC_ALL="C.UTF-8"))
        self.assertEqual(r.returncode, 0, r.stderr)
        return r.stdout.decode("utf-8").splitlines()

    def test_both_builds_take_every_argument_as_the_same_utf8_text(self):
        host = self.run_probe([HOST_PROBE])
        wine = self.run_probe([WINE_RUN, WINE_PROBE])
        expected = ["%s\t%s" % (a, a.encode().hex().upper()) for a in ARGUMENTS]
        self.assertEqual(host[:len(ARGUMENTS)], expected)
        self.assertEqual(wine[:len(ARGUMENTS)], expected)

    def test_both_builds_know_their_own_path_and_their_processors(self):
        self.assertEqual(self.run_probe([HOST_PROBE])[len(ARGUMENTS):],
                         ["program program_probe", "processors some"])
        self.assertEqual(self.run_probe([WINE_RUN, WINE_PROBE])[len(ARGUMENTS):],
                         ["program program_probe.exe", "processors some"])


if __name__ == "__main__":
    unittest.main()
