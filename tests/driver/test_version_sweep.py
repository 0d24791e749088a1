"""One typical installer (the engine, a splash, stored and compressed
members) on every Windows version Wine can report, in one prefix: a program
named tarvex-VERSION.exe runs as that version (scripts/wine-env)."""

import os
import shutil
import unittest

import harness
import redlib
from e2e_support import (ENGINE_EXE, LoaderTest, engine_bytes, engine_member,
                         marked_for_deletion, small_bitmap, stopper)

# The version and platform that each version reports to a program without a
# manifest: 1 is Windows 95 and its kin, 2 is Windows NT.
VERSIONS = [
    ("win95", "4.0", "1"),
    ("win98", "4.10", "1"),
    ("winme", "4.90", "1"),
    ("nt40", "4.0", "2"),
    ("win2k", "5.0", "2"),
    ("winxp", "5.1", "2"),
    ("win7", "6.1", "2"),
    ("win10", "6.2", "2"),
]

TEXT = b"one line of the installation's text data\r\n" * 2000


class VersionSweep(LoaderTest):
    def reported_version(self, name: str) -> tuple:
        """What a program of that name is told: the test engine, copied under
        the name and started on its own."""
        probe_dir = os.path.join(self.work, "probe")
        os.makedirs(probe_dir, exist_ok=True)
        probe = os.path.join(probe_dir, name)
        shutil.copyfile(ENGINE_EXE, probe)
        self.start_afresh()
        self.assertEqual(harness.run(probe, env={"TARVEX_ENGINE_RECORD": self.record_path})
                         .exit_code, 0)
        record = self.engine_record()
        self.start_afresh()
        return record["windows"], record["platform"]

    def test_the_typical_installer_on_every_version(self):
        splash = small_bitmap(120, 80)
        stopped_dir = os.path.join(self.work, "stopped")
        os.mkdir(stopped_dir)
        library = (engine_member() + redlib.stored("intro.bmp", splash)
                   + redlib.stored("README.TXT", b"read me first\r\n")
                   + redlib.compressed("DATA.DAT", TEXT))
        expected = {"VELMOTOR.EXE": engine_bytes(), "intro.bmp": splash,
                    "README.TXT": b"read me first\r\n", "DATA.DAT": TEXT}
        for version, windows, platform in VERSIONS:
            name = f"tarvex-{version}.exe"
            with self.subTest(version=version):
                self.assertEqual(self.reported_version(name), (windows, platform))
                # A last member that stops the run holds the splash up in
                # its box, where the harness sees it.
                stopped = self.installer(library + stopper(), name=name, directory=stopped_dir)
                result = self.run_loader(stopped)
                self.assert_fatal(result, marked_for_deletion("STOP.DAT"))
                self.assertEqual(len(self.splash_windows(result)), 1)
                self.start_afresh()
                exe = self.installer(library, name=name)
                result = self.run_loader(exe, args='/v "two words"')
                self.assert_launched(result, self.launcher_form('/v "two words"'))
                self.assertEqual(self.temp_files(), expected)


if __name__ == "__main__":
    unittest.main()
