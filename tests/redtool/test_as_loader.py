"""redtool extract --as-loader against the loader itself: the same
installers run by the real loader under Wine and extracted with --as-loader
leave the same files, byte for byte and name for name, whether the loader
runs through or stops (a count that ends early, a member marked for
deletion, an unknown storage code, a record whose check value is wrong, a
library its scan refuses)."""
import os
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


if __name__ == "__main__":
    unittest.main()
