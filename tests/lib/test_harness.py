"""The end-to-end harness itself: it passes the command line, environment and
working directory on, reads every box in order, tells the stop icon from
others, holds a box open while the test looks, and kills a program that runs
past its timeout."""

import os
import subprocess
import tempfile
import unittest

import harness
import paths

DEMO = paths.win32_program("tests", "diag", "fatal_demo.exe")


class Harness(unittest.TestCase):
    def test_boxes_come_in_order_with_the_exit_code(self):
        result = harness.run(DEMO, ["two-boxes"])
        self.assertEqual(result.exit_code, 2)
        self.assertEqual([(b.title, b.text) for b in result.boxes], [("One", "first"), ("Two", "second")])
        self.assertFalse(any(b.stop_icon for b in result.boxes))

    def test_an_information_icon_is_not_taken_for_the_stop_icon(self):
        result = harness.run(DEMO, ["info-box"])
        self.assertEqual(result.exit_code, 0)
        self.assertEqual(len(result.boxes), 1)
        self.assertFalse(result.boxes[0].stop_icon)
        self.assertFalse(result.boxes[0].topmost)

    def test_arguments_environment_and_directory_reach_the_program(self):
        with tempfile.TemporaryDirectory() as work:
            result = harness.run(DEMO, ["echo", "two words", 'a"quote', "C:\\my dir\\", ""],
                                 cwd=work, env={"HARNESS_PROBE": "100% here"})
            line, directory, probe = result.boxes[0].text.split("\n")
            # Quoted as the C run-time library reads them back: backslashes
            # double only before a quote, an empty argument is "".
            self.assertTrue(line.endswith(' echo "two words" "a\\"quote" "C:\\my dir\\\\" ""'),
                            line)
            self.assertEqual(directory.lower(), harness.wine_path(work).lower())
            self.assertEqual(probe, "100% here")

    def test_a_whole_command_line_is_passed_as_it_stands(self):
        result = harness.run(DEMO, cmdline='demo.exe echo  "unbalanced', unset=["HARNESS_PROBE"],
                             env={})
        line, _, probe = result.boxes[0].text.split("\n")
        self.assertEqual(line, 'demo.exe echo  "unbalanced')
        self.assertEqual(probe, "<unset>")

    def test_a_held_box_is_on_the_display_until_the_callback_returns(self):
        seen = []
        with tempfile.TemporaryDirectory() as work:
            def look(box):
                shot = harness.screenshot(os.path.join(work, "box.png"))
                # The box's title bar and text are drawn: more than one colour.
                colours = subprocess.run(["identify", "-format", "%k", shot], check=True,
                                         capture_output=True, text=True).stdout
                seen.append((box.title, int(colours)))

            result = harness.run(DEMO, ["format"], on_box=look)
        self.assertEqual(result.exit_code, 1)
        self.assertEqual(len(seen), 1)
        self.assertEqual(seen[0][0], "Tarvex Error")
        self.assertGreater(seen[0][1], 2)

    def test_other_windows_are_listed_and_an_owned_box_says_so(self):
        result = harness.run(DEMO, ["window-box"])
        self.assertEqual(result.exit_code, 0)
        self.assertEqual([(w.cls, w.title) for w in result.windows], [("FatalDemoMain", "fatal demo")])
        self.assertEqual(len(result.boxes), 1)
        self.assertTrue(result.boxes[0].owned)
        self.assertFalse(result.boxes[0].stop_icon)

    def test_a_program_that_runs_past_its_timeout_is_killed(self):
        result = harness.run(DEMO, ["hang"], timeout=3)
        self.assertTrue(result.timed_out)
        self.assertEqual(result.boxes, [])

    def test_a_box_left_open_ends_at_the_timeout(self):
        # The clock starts when the box appears, however long that takes.
        result = harness.run(DEMO, ["info-box"], box_timeout=2, press=False)
        self.assertTrue(result.timed_out, result)
        self.assertEqual(len(result.boxes), 1)

    def test_unix_paths_become_paths_on_drive_z(self):
        self.assertEqual(harness.wine_path("/tmp/a b/x.exe"), "Z:\\tmp\\a b\\x.exe")
        self.assertEqual(harness.wine_path("C:\\TEMP"), "C:\\TEMP")


if __name__ == "__main__":
    unittest.main()
