"""The finished TARVEX.EXE started from DOS in DOSBox: the search for
WIN.COM on drives C to Z, starting Windows with the loader's own path, the
keys that stop the search, the version banner and the instructions printed
when Windows cannot be found or started."""
import os
import re
import unittest

from dosbox_harness import (SEARCH_BANNER, Drive, Workdir, examined_paths, fake_windows,
                            finished_loader, make_tree, rerun_help, run_stub,
                            unstartable_windows)
from fat_image import ARCHIVE, HIDDEN, READ_ONLY, SYSTEM, Dir, File, fat12_image

OWN = "A:\\TARVEX.EXE"
NOT_FOUND = "Can't find Microsoft Windows.\n\n"


def deep_tree():
    """A C: tree of several levels with no WIN.COM."""
    return {"DOS": {"README.TXT": b"x"},
            "APPS": {"WORD": {"DOCS": {"LETTER.DOC": b"x"}}, "CALC": {}},
            "WINDOWS.BAK": {"SYSTEM": {}}}


class DosStubTest(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        if not os.path.exists(finished_loader()):
            raise unittest.SkipTest(f"{finished_loader()} is not built")

    def run_with(self, drives, **options):
        """drives: letter -> tree dict (a folder), or (kind, tree)."""
        with Workdir() as work:
            mounted = []
            for letter, spec in drives.items():
                kind, tree = spec if isinstance(spec, tuple) else ("dir", spec)
                if kind == "floppy":
                    path = os.path.join(work, f"{letter}.img")
                    with open(path, "wb") as f:
                        f.write(fat12_image(tree))
                else:
                    path = os.path.join(work, letter.lower())
                    make_tree(path, tree)
                mounted.append(Drive(letter, path, kind))
            return run_stub(work, mounted, **options)

    def assertStartedWindows(self, run, windows_path, directory):
        self.assertIn(f"Executing: {windows_path} {OWN}\n", run.err)
        self.assertIsNotNone(run.windows, "WIN.COM did not run:\n" + run.err)
        self.assertEqual(run.windows["tail"], " " + OWN)
        self.assertEqual(run.windows["program"], windows_path)
        self.assertEqual(run.windows["cwd"], directory)
        self.assertEqual(run.exit_code, 42, "the stub ends with Windows' exit code")
        self.assertEqual(run.out, "")

    def assertNotFound(self, run, reason=NOT_FOUND, own=OWN):
        self.assertIsNone(run.windows)
        self.assertTrue(run.err.startswith(SEARCH_BANNER), run.err)
        self.assertTrue(run.err.endswith(rerun_help(reason, own)), run.err)
        self.assertEqual(run.exit_code, 1)
        self.assertEqual(run.out, "")

    # -- finding Windows -------------------------------------------------

    def test_win_com_in_the_root_of_c_is_started_after_the_directory_change_fails(self):
        run = self.run_with({"C": {"WIN.COM": fake_windows(), "DOS": {}}})
        self.assertEqual(examined_paths(run.err), ["C:\\"])
        self.assertIn("Unable to change to Windows system directory: ", run.err)
        self.assertNotIn("Unable to change to Windows system drive", run.err)
        self.assertStartedWindows(run, "C:\\WIN.COM", "C:\\")

    def test_drive_c_is_searched_whole_before_win31_on_drive_d(self):
        for name in ("WIN.COM", "win.com"):
            with self.subTest(name=name):
                run = self.run_with({"C": deep_tree(),
                                     "D": {"GAMES": {}, "WIN31": {name: fake_windows()}}})
                examined = examined_paths(run.err)
                c_paths = [p for p in examined if p.startswith("C:")]
                self.assertEqual(set(c_paths),
                                 {"C:\\", "C:\\DOS", "C:\\APPS", "C:\\APPS\\WORD",
                                  "C:\\APPS\\WORD\\DOCS", "C:\\APPS\\CALC", "C:\\WINDOWS.BAK",
                                  "C:\\WINDOWS.BAK\\SYSTEM"})
                self.assertEqual(examined[:len(c_paths)], c_paths, "C: comes first")
                self.assertEqual(examined[-1], "D:\\WIN31")
                self.assertNotIn("Unable to change", run.err)
                self.assertStartedWindows(run, "D:\\WIN31\\WIN.COM", "D:\\WIN31")

    def test_directories_beginning_with_a_dot_are_never_entered(self):
        # DOSBox shows a host folder ".win" as the DOS name ".WIN".
        run = self.run_with({"C": {".win": {"WIN.COM": fake_windows()}, "PLAIN": {}}})
        self.assertEqual(sorted(examined_paths(run.err)[:2]), ["C:\\", "C:\\PLAIN"])
        self.assertFalse([p for p in examined_paths(run.err) if ".WIN" in p])
        self.assertNotFound(run)

    def test_hidden_and_system_directories_that_dos_will_not_enter_are_passed_over(self):
        # The stub asks for hidden and system directories too. DOSBox lists
        # them on a FAT image but refuses to change into them (its path lookup
        # takes plain directories only), which is the case of a directory the
        # stub cannot enter: it must go on with the next one, not walk the
        # same directory again.
        tree = {"SYS": Dir({"WIN.COM": fake_windows()}, SYSTEM),
                "HID": Dir({"WIN.COM": fake_windows()}, HIDDEN),
                "PLAIN": Dir({"WIN31": Dir({"WIN.COM": fake_windows()})})}
        run = self.run_with({"C": ("floppy", tree)})
        self.assertEqual(examined_paths(run.err), ["C:\\", "C:\\PLAIN", "C:\\PLAIN\\WIN31"])
        self.assertStartedWindows(run, "C:\\PLAIN\\WIN31\\WIN.COM", "C:\\PLAIN\\WIN31")

    def test_win_com_is_found_whatever_its_attributes(self):
        for attributes in (READ_ONLY, HIDDEN, SYSTEM, HIDDEN | SYSTEM | READ_ONLY | ARCHIVE):
            with self.subTest(attributes=attributes):
                tree = {"WIN31": Dir({"WIN.COM": File(fake_windows(), attributes)})}
                run = self.run_with({"C": ("floppy", tree)})
                self.assertStartedWindows(run, "C:\\WIN31\\WIN.COM", "C:\\WIN31")

    def test_a_cd_rom_drive_is_never_searched(self):
        run = self.run_with({"D": ("cdrom", {"WIN31": {"WIN.COM": fake_windows()}}),
                             "E": {"DATA": {}}})
        examined = examined_paths(run.err)
        self.assertIn("E:\\DATA", examined)
        self.assertFalse([p for p in examined if p.startswith("D:")], examined)
        self.assertNotFound(run)

    def test_the_search_goes_on_past_a_cd_rom_drive(self):
        run = self.run_with({"D": ("cdrom", {"WIN.COM": fake_windows()}),
                             "E": {"WIN31": {"WIN.COM": fake_windows()}}})
        self.assertStartedWindows(run, "E:\\WIN31\\WIN.COM", "E:\\WIN31")

    # -- not found and stopped -------------------------------------------

    def test_windows_not_found_prints_the_instructions_and_restores_the_directory(self):
        with Workdir() as work:
            c = os.path.join(work, "c")
            make_tree(c, deep_tree())
            run = run_stub(work, [Drive("C", c)], start_dir="SETUP")
        self.assertNotFound(run, own="A:\\SETUP\\TARVEX.EXE")
        self.assertEqual(run.cwd, "A:\\SETUP")

    def test_esc_aborts_at_once_and_leaves_the_directory_of_the_search(self):
        run = self.run_with({"C": deep_tree(), "D": {"WIN31": {"WIN.COM": fake_windows()}}},
                            keys="E")
        self.assertNotFound(run, reason="Operation aborted\n\n")
        self.assertEqual(examined_paths(run.err), [])
        self.assertEqual(run.cwd, "C:\\")

    def test_space_stops_the_search_and_passes_over_the_other_drives(self):
        run = self.run_with({"C": deep_tree(), "D": {"WIN31": {"WIN.COM": fake_windows()}}},
                            keys="S")
        self.assertNotFound(run)
        self.assertEqual(examined_paths(run.err), [])
        self.assertEqual(run.cwd, "A:\\")

    def test_other_keys_are_dropped(self):
        run = self.run_with({"C": {"WIN31": {"WIN.COM": fake_windows()}}}, keys="XX")
        self.assertStartedWindows(run, "C:\\WIN31\\WIN.COM", "C:\\WIN31")

    # -- Windows that cannot start -----------------------------------------

    def test_a_win_com_that_cannot_be_executed_ends_with_exit_code_0(self):
        run = self.run_with({"C": {"WIN31": {"WIN.COM": unstartable_windows()}}})
        self.assertIn("Executing: C:\\WIN31\\WIN.COM A:\\TARVEX.EXE\n", run.err)
        self.assertRegex(run.err, r"\nCan't execute Windows:: [A-Za-z ]+\n$")
        self.assertEqual(run.exit_code, 0)

    # -- the command line ----------------------------------------------------

    def test_command_lines(self):
        banner = re.compile(r"^Tarvex DOS launcher  Ver 4\.00\.06\n(.+\n)*"
                            r"Version Created:   [A-Z][a-z]{2} [ \d]\d \d{4}  \d\d:\d\d:\d\d\n$")
        cases = [("-V", "banner"), ("-v", "banner"), ("-x", "search"), ("-V extra", "search"),
                 ("two words", "search"), ("V", "search")]
        for arguments, expected in cases:
            with self.subTest(arguments=arguments):
                run = self.run_with({"C": {"WIN31": {"WIN.COM": fake_windows()}}},
                                    arguments=arguments)
                if expected == "banner":
                    self.assertRegex(run.err, banner)
                    self.assertEqual(run.exit_code, 0)
                    self.assertIsNone(run.windows)
                else:
                    self.assertTrue(run.err.startswith(SEARCH_BANNER), run.err)
                    self.assertStartedWindows(run, "C:\\WIN31\\WIN.COM", "C:\\WIN31")


if __name__ == "__main__":
    unittest.main()
