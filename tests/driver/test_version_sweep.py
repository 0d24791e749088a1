"""One typical installer (the engine, a splash, stored and compressed
members) on every Windows version Wine can report, in one prefix: a program
named tarvex-VERSION.exe runs as that version (scripts/wine-env)."""

import concurrent.futures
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


def reported_versions(work: str) -> dict:
    """What a program of each row's name is told: the test engine, copied
    under the name and started on its own, all at once (they show no box)."""
    def probe(version: str) -> tuple:
        folder = os.path.join(work, version)
        os.mkdir(folder)
        program = os.path.join(folder, f"tarvex-{version}.exe")
        shutil.copyfile(ENGINE_EXE, program)
        record_path = os.path.join(folder, "engine.txt")
        result = harness.run(program, env={"TARVEX_ENGINE_RECORD": record_path})
        if result.exit_code != 0 or not os.path.exists(record_path):
            return ("no record", result.exit_code)
        with open(record_path, encoding="latin-1") as f:
            record = dict(line.split("=", 1) for line in f.read().splitlines())
        return record["windows"], record["platform"]

    harness.display()  # started once, before the runs share it
    with concurrent.futures.ThreadPoolExecutor(len(VERSIONS)) as pool:
        names = [version for version, _, _ in VERSIONS]
        return dict(zip(names, pool.map(probe, names)))


class VersionSweep(LoaderTest):
    def folder_of(self, name: str) -> str:
        path = os.path.join(self.work, name)
        os.mkdir(path)
        return path

    def test_the_typical_installer_on_every_version(self):
        splash = small_bitmap(120, 80)
        stopped_dir = self.folder_of("stopped")
        library = (engine_member() + redlib.stored("intro.bmp", splash)
                   + redlib.stored("README.TXT", b"read me first\r\n")
                   + redlib.compressed("DATA.DAT", TEXT))
        expected = {"VELMOTOR.EXE": engine_bytes(), "intro.bmp": splash,
                    "README.TXT": b"read me first\r\n", "DATA.DAT": TEXT}
        reported = reported_versions(self.folder_of("probes"))
        for version, windows, platform in VERSIONS:
            name = f"tarvex-{version}.exe"
            with self.subTest(version=version):
                self.assertEqual(reported[version], (windows, platform))
                self.start_afresh()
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
