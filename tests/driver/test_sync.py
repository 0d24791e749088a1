"""Two loaders with the same TEMP directory: the synchronisation file is held
by the first while it extracts, so the second stops with the synchronisation
message, or the first had finished before the second began, or the second
took the file in the moment the first let go of it, or began rewriting the
launcher just before the first started it (the first then stops without
starting its engine). Either way TEMP holds one installer's files,
never a mix of both."""

import os
import threading
import unittest

import harness
import redlib
from e2e_support import PREFIX, LoaderTest, engine_member, refused, win
from test_temp import cannot_remove

MEMBERS = 12
MEMBER_BYTES = 512 * 1024


class TwoLoaders(LoaderTest):
    def setUp(self):
        super().setUp()
        # Two installers of the same member names with different contents,
        # large enough that extracting takes a while.
        self.contents = {}
        self.exes = {}
        for label, fill in (("one", b"1"), ("two", b"2")):
            files = {f"PART{i:02}.DAT": fill * MEMBER_BYTES for i in range(MEMBERS)}
            library = engine_member() + b"".join(redlib.stored(n, c) for n, c in files.items())
            self.exes[label] = self.installer(library, name=f"{label}.exe")
            self.contents[label] = files

    def start(self, label, results):
        """Runs one installer in a thread; its result goes to results[label]."""
        def run():
            env = {"TARVEX_ENGINE_RECORD": os.path.join(self.work, f"{label}.txt"),
                   "TEMP": win(self.temp)}
            results[label] = harness.run(self.exes[label], env=env, cwd=self.work)
        thread = threading.Thread(target=run)
        thread.start()
        return thread

    def assert_one_installers_files(self, results):
        """One run stopped with the synchronisation message (or both ran, one
        after the other); TEMP holds exactly one installer's members."""
        message = cannot_remove(self.temp_dir() + "mutex.sfx")
        # A loader that begins after the first has finished may still meet
        # the first one's engine running: its launcher cannot be replaced
        # then, and the run stops at its first member.
        engine_busy = (f"{PREFIX}\nUnable to open file: {self.temp_dir()}VELMOTOR.EXE\n\n"
                       "WinMain: opening output fileSharing violation.\r\n")
        # A loader lets go of the file just before it starts its engine, by
        # closing and then removing it. A second loader that takes the file
        # in that moment keeps the first one from removing it: the first
        # stops there, its engine not started, and the second extracts over
        # it from the start.
        taken_at_release = (f'{PREFIX}Cannot remove file "{self.temp_dir()}mutex.sfx".  '
                            "This file is required for interprocess sychronization.")

        # A loader that lets go of the file and then starts its engine may
        # meet the second one already rewriting the launcher, which it holds
        # open without sharing: the system refuses to start it, and the
        # second extracts over it from the start.
        launcher_rewritten = refused(f"{self.temp_dir()}VELMOTOR.EXE -s {self.exe_dir()} ")

        def outcome(r):
            texts = [b.text for b in r.boxes]
            if not texts and r.exit_code == 0:
                return "ran"
            if texts == [message] and r.exit_code == 1:
                return "stopped"
            if texts == [engine_busy] and r.exit_code == 1:
                return "found the engine running"
            if texts == [taken_at_release] and r.exit_code == 1:
                return "lost the file at its release"
            if texts == [launcher_rewritten] and r.exit_code == 1:
                return "met its launcher being rewritten"
            return repr(r)

        outcomes = {label: outcome(r) for label, r in results.items()}
        self.assertIn(sorted(outcomes.values()),
                      [["ran", "stopped"], ["ran", "ran"], ["found the engine running", "ran"],
                       ["lost the file at its release", "ran"],
                       ["met its launcher being rewritten", "ran"]],
                      outcomes)
        files = {n: c for n, c in self.temp_files().items() if n != "VELMOTOR.EXE"}
        self.assertIn(files, [self.contents["one"], self.contents["two"]],
                      "TEMP holds a mix of both installers")
        self.assertNotIn("mutex.sfx", os.listdir(self.temp))
        return outcomes

    def test_two_loaders_started_together(self):
        for round_ in range(3):
            with self.subTest(round=round_):
                for name in os.listdir(self.temp):
                    os.remove(os.path.join(self.temp, name))
                results = {}
                threads = [self.start(label, results) for label in ("one", "two")]
                for thread in threads:
                    thread.join()
                self.assert_one_installers_files(results)

    def test_a_loader_started_while_another_is_in_the_middle_of_its_members_stops(self):
        # The first installer stops at its last member with a box; while the
        # box is up that run is still in its member loop and holds the file.
        held = redlib.installer(redlib.stored("PART00.DAT", b"first")
                                + redlib.record("GONE.DAT", 0, 0, storage_code=9))
        exe = os.path.join(self.setup_dir, "held.exe")
        with open(exe, "wb") as f:
            f.write(held)
        seconds = {}

        def second_run(box):
            seconds["result"] = self.run_loader(self.exes["two"])

        first = self.run_loader(exe, on_box=second_run)
        self.assertEqual(first.exit_code, 1)
        self.assert_fatal(seconds["result"], cannot_remove(self.temp_dir() + "mutex.sfx"))
        self.assertEqual(self.temp_files(), {"PART00.DAT": b"first"})


class AMemberNamedAsTheSyncFile(LoaderTest):
    def test_is_extracted_with_its_data_and_the_engine_starts(self):
        # The loader holds its synchronisation file until the engine starts;
        # a member of that name makes it let go of the file first.
        for name in ("mutex.sfx", "MUTEX.SFX"):
            with self.subTest(name=name):
                for entry in os.listdir(self.temp):
                    os.remove(os.path.join(self.temp, entry))
                data = b"the member's own bytes\n" * 50
                exe = self.installer(redlib.stored(name, data) + engine_member()
                                     + redlib.stored("AFTER.TXT", b"after"))
                self.assert_launched(self.run_loader(exe, args=""), self.launcher_form(""))
                files = self.temp_files()
                self.assertEqual(files.get(name) or files.get(name.lower()), data)
                self.assertEqual(files["AFTER.TXT"], b"after")


if __name__ == "__main__":
    unittest.main()
