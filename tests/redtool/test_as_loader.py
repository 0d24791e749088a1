"""redtool extract --as-loader against the loader itself: the same
installers run by the real loader under Wine and extracted with --as-loader
leave the same files, byte for byte and name for name, whether the loader
runs through or stops (a count that ends early, a member marked for
deletion, an unknown storage code, a record whose check value is wrong, a
library its scan refuses)."""
import json
import os
import subprocess
import sys
import unittest

_HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, _HERE)
import redlib  # noqa: E402
import redtool_support as rs  # noqa: E402

try:
    from e2e_support import ENGINE_EXE, LoaderTest, engine_member  # noqa: E402
except ImportError as e:  # the Wine harness is not there: nothing to run
    LoaderTest, ENGINE_EXE, missing = unittest.TestCase, "", str(e)
else:
    missing = ""

TEXT = b"the loader writes what it reads\r\n" * 400


class AsLoader(LoaderTest):
    def setUp(self):
        if missing or not os.path.exists(rs.LOADER) or not os.path.exists(ENGINE_EXE):
            self.skipTest("no loader, test engine or Wine harness built " + missing)
        super().setUp()

    def folder_files(self, folder):
        if not os.path.isdir(folder):
            return {}
        return {name: rs.read(os.path.join(folder, name)) for name in os.listdir(folder)}

    def check(self, library, count=None, loader_ends=0, redtool_ends=0, words=None, written=None):
        """The installer run by the loader and extracted with --as-loader:
        the same files; the loader's exit code and redtool's."""
        exe = self.installer(library, count)
        result = self.run_loader(exe)
        self.assertEqual(result.exit_code, loader_ends, [b.text for b in result.boxes])
        loader_left = self.temp_files()
        out = os.path.join(self.work, "as-loader")
        r = rs.redtool("extract", "--as-loader", "-j", "4", "-d", out, exe)
        self.assertEqual(r.returncode, redtool_ends, r.stderr)
        if words:
            self.assertIn(words, r.stderr)
        self.assertEqual(self.folder_files(out), loader_left)
        if written is not None:
            self.assertEqual(sorted(loader_left), sorted(written))
        return loader_left

    def test_roles_places_and_names_met_twice(self):
        library = (engine_member() + redlib.stored("V16.EXE", b"16-bit engine, passed over")
                   + redlib.stored("A.TXT", b"the first A") + redlib.compressed("BIG.DAT", TEXT)
                   + redlib.stored("a.txt", b"the second a, written over the first")
                   + redlib.stored("v32.exe", b"a plain member here") + redlib.stored("V16.EXE", b"and here"))
        left = self.check(library, written=["VELMOTOR.EXE", "A.TXT", "BIG.DAT", "v32.exe", "V16.EXE"])
        self.assertEqual(left["A.TXT"], b"the second a, written over the first")

    def test_a_count_ends_the_loop(self):
        library = (engine_member() + redlib.stored("ONE.TXT", b"1") + redlib.stored("TWO.TXT", b"2")
                   + redlib.stored("THREE.TXT", b"3"))
        self.check(library, count=2, written=["VELMOTOR.EXE", "ONE.TXT"])

    def test_where_the_loader_stops_with_a_message(self):
        cases = [
            ("marked for deletion", redlib.stored("GONE.TXT", b"never", storage_code=9),
             "marked for deletion", ["VELMOTOR.EXE", "ONE.TXT"]),
            ("an unknown storage code", redlib.stored("ODD.TXT", b"never", storage_code=5),
             "unknown storage code 5", ["VELMOTOR.EXE", "ONE.TXT", "ODD.TXT"]),
        ]
        for what, third, words, written in cases:
            with self.subTest(what):
                self.setUp()
                library = (engine_member() + redlib.stored("ONE.TXT", b"1") + third
                           + redlib.stored("AFTER.TXT", b"after"))
                left = self.check(library, loader_ends=1, redtool_ends=1, words=words, written=written)
                if "ODD.TXT" in left:
                    self.assertEqual(left["ODD.TXT"], b"")

    def test_a_wrong_check_value_ends_the_library_for_the_loader(self):
        library = (engine_member() + redlib.stored("ONE.TXT", b"1")
                   + redlib.bad_check(redlib.record("LOST.TXT", 4, 4)) + b"lost"
                   + redlib.stored("AFTER.TXT", b"after"))
        self.check(library, redtool_ends=1, words="check value is wrong",
                   written=["VELMOTOR.EXE", "ONE.TXT"])

    def test_a_library_the_scan_refuses_leaves_nothing(self):
        library = engine_member() + redlib.stored("ONE.TXT", b"1")
        self.check(library, count=3, loader_ends=1, redtool_ends=1, words="refuses the library", written=[])

    def test_a_library_led_by_k_exe_is_passed_over(self):
        passed = redlib.stored("K.EXE", b"a library the loader passes over")
        library = passed + engine_member() + redlib.stored("REAL.TXT", b"real")
        self.check(library, written=["VELMOTOR.EXE", "REAL.TXT"])


class OneFile(LoaderTest):
    """Two members whose names Windows writes to one file: the loader under
    Wine leaves one file, of the first member's name, holding the later
    member's bytes; extract --as-loader writes the same, test names the pair
    and installer refuses to build it."""

    # (what, first name, later name), as Windows-1252 bytes.
    PAIRS = [
        ("ASCII letters", b"a.TXT", b"A.TXT"),
        ("e acute", b"\xe9T.TXT", b"\xc9T.TXT"),
        ("s caron", b"\x9aT.TXT", b"\x8aT.TXT"),
        ("oe ligature", b"\x9cT.TXT", b"\x8cT.TXT"),
        ("y diaeresis", b"\xffT.TXT", b"\x9fT.TXT"),
        ("a trailing dot", b"DOT.TXT.", b"DOT.TXT"),
        ("a trailing blank", b"BLANK.TXT ", b"blank.txt"),
    ]

    def setUp(self):
        if missing or not os.path.exists(rs.LOADER) or not os.path.exists(ENGINE_EXE):
            self.skipTest("no loader, test engine or Wine harness built " + missing)
        super().setUp()

    folder_files = AsLoader.folder_files

    def redtool_utf8(self, *args):
        return subprocess.run([rs.REDTOOL, *args], capture_output=True, env=rs.locale_env("C.UTF-8"))

    def test_names_windows_writes_to_one_file(self):
        for what, first, later in self.PAIRS:
            with self.subTest(what):
                self.setUp()
                library = (engine_member() + redlib.stored(first, b"the first member")
                           + redlib.stored(later, b"the later member, which stays"))
                exe = self.installer(library)
                result = self.run_loader(exe)
                self.assertEqual(result.exit_code, 0, [b.text for b in result.boxes])
                kept = first.rstrip(b". ").decode("cp1252")
                self.assertEqual(self.temp_files(), {"VELMOTOR.EXE": redlib_engine(),
                                                     kept: b"the later member, which stays"})
                out = os.path.join(self.work, "as-loader")
                r = self.redtool_utf8("extract", "--as-loader", "-d", out, exe)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(self.folder_files(out), self.temp_files())
                r = self.redtool_utf8("test", exe)
                self.assertEqual(r.returncode, 1, r.stderr)
                self.assertIn(b"the loader writes it to the same file as member 2", r.stderr)
                r = self.redtool_utf8("list", "--json", exe)
                written = [m["loader_writes"] for m in json.loads(r.stdout)["members"]]
                self.assertEqual(written[1], first.rstrip(b". ").decode("cp1252"))
                # installer refuses the pair, from files named as the members.
                sources = []
                for i, name in enumerate((first, later)):
                    path = os.path.join(self.work, f"source{i}")
                    with open(path, "wb") as f:
                        f.write(b"bytes")
                    sources.append(path + "=" + name.decode("cp1252"))
                r = self.redtool_utf8("installer", "--engine", ENGINE_EXE, "-o",
                                      os.path.join(self.work, "REFUSED.EXE"), *sources)
                self.assertEqual(r.returncode, 2, r.stderr)
                self.assertFalse(os.path.exists(os.path.join(self.work, "REFUSED.EXE")))

    def test_two_double_byte_names_whose_second_bytes_are_a_letter_in_two_cases_are_two_files(self):
        # Katakana A (83 41) and DI (83 61): a byte-wise fold would take the
        # 0x61 for an "a" and merge them; in code page 932 they are two names.
        library = (engine_member() + redlib.stored(b"\x83\x41.TXT", b"katakana a")
                   + redlib.stored(b"\x83\x61.TXT", b"katakana di"))
        exe = self.installer(library)
        r = self.redtool_utf8("test", "--codepage", "932", exe)
        self.assertEqual(r.returncode, 0, r.stderr)
        out = os.path.join(self.work, "as-loader")
        r = self.redtool_utf8("extract", "--as-loader", "--codepage", "932", "-d", out, exe)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(self.folder_files(out), {"VELMOTOR.EXE": redlib_engine(),
                                                  "\u30a2.TXT": b"katakana a", "\u30c2.TXT": b"katakana di"})
        # Read as Windows-1252 the same bytes are two letters of one case.
        r = self.redtool_utf8("test", exe)
        self.assertEqual(r.returncode, 1, r.stderr)
        # The loader on a Windows of code page 932: Wine with a prefix made
        # under a Japanese locale, of this test's own.
        self.assertEqual(self.loader_files_in_932(exe), self.folder_files(out))

    def loader_files_in_932(self, exe):
        """What the loader leaves in TEMP when Wine runs it with ANSI code
        page 932: a prefix of its own made under a Japanese locale, its own
        server, its TEMP folder read back once the server has ended."""
        prefix = os.path.join(self.work, "prefix-932")
        env = dict(rs.locale_env(rs.JAPANESE_LOCALE), WINEPREFIX=prefix, WINEARCH="win32",
                   WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=")
        for command in (["wineboot", "-i"], ["wine", exe], ["wineserver", "-w"]):
            subprocess.run(command, env=env, capture_output=True, timeout=600, check=command[0] == "wine")
        users = os.path.join(prefix, "drive_c", "users")
        temp = [os.path.join(users, u, "Temp") for u in os.listdir(users)
                if os.path.isdir(os.path.join(users, u, "Temp"))]
        self.assertEqual(len(temp), 1, temp)
        return self.folder_files(temp[0])


def redlib_engine():
    """The engine's bytes, as the loader writes them into VELMOTOR.EXE."""
    with open(ENGINE_EXE, "rb") as f:
        return f.read()


if __name__ == "__main__":
    unittest.main()
