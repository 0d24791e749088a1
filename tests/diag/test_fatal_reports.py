"""Fatal reports under Wine, as a user sees them: the box's title, its exact
text, the stop icon, system-modal boxes on top, and exit code 1."""

import os
import unittest

import harness
import paths
from e2e_support import PREFIX

DEMO = paths.win32_program("tests", "diag", "fatal_demo.exe")
MEMORY = "vELMORAN Memory Error"

# word of the demo program, title, text, topmost (system-modal), owned by the
# main window
CASES = [
    ("format", "Tarvex Error",
     PREFIX + "Could not find name of the currently executing file.", False, False),
    ("message", "Tarvex Error", 'Cannot read "C:\\100%s\\setup.exe".', False, False),
    ("owned", "Tarvex Error",
     PREFIX + 'Windows NT/95 refused to execute the command "C:\\TEMP\\VELMOTOR.EXE -s C:\\ ".',
     False, True),
    ("memory", MEMORY,
     "Fatal internal memory error: Out of memory in EMemCalloc\nCalling Function: "
     "Insufficient memory to run this program.  Please ensure that you have at least 1500K "
     "of free RAM under Windows.", True, False),
    ("memory-null", MEMORY, "Fatal internal memory error: \nCalling Function: probe", True, False),
    ("too-large", MEMORY,
     "Fatal internal memory error: Internal memory error: Block too large to allocate\n"
     "Calling Function: EMemCalloc", True, False),
    ("double-free", MEMORY,
     "Fatal internal memory error: Attempt to free unallocated memory\n"
     "Calling Function: __EMemFree", True, False),
]


class FatalReports(unittest.TestCase):
    def test_each_report_shows_one_stop_box_and_ends_with_exit_code_1(self):
        for word, title, text, topmost, owned in CASES:
            with self.subTest(word=word):
                result = harness.run(DEMO, [word])
                self.assertFalse(result.timed_out)
                self.assertEqual(result.exit_code, 1)
                self.assertEqual(len(result.boxes), 1, result.boxes)
                box = result.boxes[0]
                self.assertEqual(box.title, title)
                self.assertEqual(box.text, text)
                self.assertTrue(box.stop_icon)
                self.assertEqual(box.topmost, topmost)
                self.assertEqual(box.owned, owned)
                self.assertEqual(box.buttons, ["OK"])

    def test_a_failed_open_quotes_the_systems_own_text(self):
        system_text = harness.run(DEMO, ["os-text"]).boxes[0].text
        self.assertTrue(system_text.endswith("\r\n"), repr(system_text))
        result = harness.run(DEMO, ["open-missing"])
        self.assertEqual(result.exit_code, 1)
        self.assertEqual(len(result.boxes), 1)
        self.assertEqual(result.boxes[0].title, "Tarvex Error")
        self.assertEqual(result.boxes[0].text,
                         PREFIX + "\nUnable to open file: C:\\tarvex-missing-file.bin\n\nWinMain()"
                         + system_text)
        self.assertTrue(result.boxes[0].stop_icon)


if __name__ == "__main__":
    unittest.main()
