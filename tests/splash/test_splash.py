"""The splash on a real X display under Wine.

- The live window checks (splash_window_test.exe) run on a true-colour screen
  and on an 8-bit palette screen, each an Xvfb of its own.
- splash_show.exe shows a splash as the loader does and stops in a fatal box;
  while the box is held open a screenshot is taken and the bitmap's pixels are
  looked for where the window belongs.
- The loader itself, with "intro.bmp" as a member or beside it, when the
  loader and redtool have been built.
"""

import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

import deadline
import draw_splash  # the BMP writer
import harness
import paths
import redlib
from e2e_support import PREFIX, WIN32_BIN, LoaderTest

ROOT = harness.ROOT

PROGRAMS = os.path.join(WIN32_BIN, "tests", "splash")
SCREEN = (harness.SCREEN_WIDTH, harness.SCREEN_HEIGHT)  # the harness's display


# ---- Displays, screenshots and pictures -----------------------------------

def read_ppm(path):
    """(width, height, rgb bytes) of a binary PPM file."""
    with open(path, "rb") as f:
        data = f.read()
    fields, at = [], 0
    while len(fields) < 4:
        while data[at:at + 1].isspace():
            at += 1
        if data[at:at + 1] == b"#":
            at = data.index(b"\n", at)
            continue
        end = at
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[at:end])
        at = end
    assert fields[0] == b"P6", fields
    pixels = data[at + 1:]
    if int(fields[3]) > 255:  # two bytes a channel, most significant first
        pixels = pixels[0::2]
    return int(fields[1]), int(fields[2]), pixels


class Screenshot:
    def __init__(self, path):
        self.width, self.height, self.rgb = read_ppm(harness.screenshot(path))

    def pixel(self, x, y):
        at = 3 * (y * self.width + x)
        return tuple(self.rgb[at:at + 3])


def inside(rect, x, y):
    return rect and rect[0] <= x < rect[2] and rect[1] <= y < rect[3]


def centred(width, height, screen=SCREEN):
    """The window the splash of a bitmap should get: (left, top, right, bottom)."""
    width, height = min(width, screen[0]), min(height, screen[1])
    left, top = (screen[0] - width) // 2, (screen[1] - height) // 2
    return left, top, left + width, top + height


# Pictures whose pixel at (x, y) from the top is known, so that a wrong place,
# a flipped picture or a shifted row shows. The 8-bit one uses 16 colours of
# its table in blocks; the 24-bit one is a smooth field of all three channels.
BLOCK_COLOURS = [(r, g, b) for r in (0, 255) for g in (0, 128, 255) for b in (0, 255)][:12] + \
    [(255, 128, 0), (128, 0, 255), (0, 128, 128), (128, 128, 0)]


def block_index(x, y):
    return (x // 20 + 3 * (y // 20)) % 16


def block_colour(x, y):
    return BLOCK_COLOURS[block_index(x, y)]


def field_colour(x, y):
    return ((x * 3) % 256, (y * 5) % 256, (x + 2 * y) % 256)


def write_8bit(path, width, height):
    palette = BLOCK_COLOURS + [(0, 0, 0)] * (256 - len(BLOCK_COLOURS))
    return draw_splash.write_bmp(path, width, height, 8, block_index, palette)


def write_24bit(path, width, height):
    return draw_splash.write_bmp(path, width, height, 24, field_colour)


def mismatches(shot, window, colour, avoid=None, step=7):
    """Sample points of the window, outside avoid, whose pixel is not the
    picture's; (count checked, list of the first few wrong points)."""
    checked, wrong = 0, []
    left, top, right, bottom = window
    for y in range(top, bottom, step):
        for x in range(left, right, step):
            if inside(avoid, x, y):
                continue
            checked += 1
            want = colour(x - left, y - top)
            if shot.pixel(x, y) != want:
                wrong.append(((x, y), shot.pixel(x, y), want))
    return checked, wrong[:5]


# ---- The live window checks --------------------------------------------------

class LiveWindow(unittest.TestCase):
    """SplashWndProc and the palette, checked by messages sent to the window."""

    def run_checks(self, depth):
        exe = os.path.join(PROGRAMS, "splash_window_test.exe")
        xvfb, display = harness.start_xvfb(depth)
        try:
            result = subprocess.run([os.path.join(ROOT, "scripts", "wine-run"), exe],
                                    env=dict(os.environ, DISPLAY=display), capture_output=True,
                                    text=True, timeout=deadline.HANG)
        finally:
            xvfb.terminate()
            xvfb.wait(timeout=deadline.HANG)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        return result.stdout

    def test_on_a_true_colour_display(self):
        self.assertIn("palette display: no", self.run_checks(24))

    def test_on_a_palette_display(self):
        # An 8-bit X screen: Wine offers a palette, and the realisations are
        # checked to change entries.
        self.assertIn("palette display: yes", self.run_checks(8))


class PaletteScreen(unittest.TestCase):
    """The splash on an 8-bit X screen, where Wine offers a palette.

    Wine draws a palette display's windows through a colour map of its own
    that only a window manager would install, so the window is read through
    its own colour map (import of the window, not of the root). Wine maps every
    logical palette to the system's 20 static colours and stores no entries of
    its own in the colour map, so a picture in those colours must show exactly;
    other colours come out as their nearest static colour.
    """

    STATIC = [(0, 0, 0), (255, 0, 0), (0, 255, 0), (255, 255, 0), (0, 0, 255), (255, 0, 255),
              (0, 255, 255), (255, 255, 255), (128, 0, 0), (0, 128, 0), (0, 0, 128),
              (128, 128, 128)]

    @classmethod
    def setUpClass(cls):
        cls.xvfb, cls.display = harness.start_xvfb(8)
        os.environ["TARVEX_HARNESS_DISPLAY"] = cls.display  # read by the harness's first run

    @classmethod
    def tearDownClass(cls):
        cls.xvfb.terminate()
        cls.xvfb.wait(timeout=deadline.HANG)

    def window_shot(self, title, path):
        """A screenshot of the X window with this title, through its colour map."""
        env = dict(os.environ, DISPLAY=self.display)
        tree = subprocess.run(["xwininfo", "-root", "-tree"], env=env, capture_output=True,
                              text=True, timeout=deadline.HANG).stdout
        ids = [line.split()[0] for line in tree.splitlines() if f'"{title}"' in line]
        self.assertEqual(len(ids), 1, tree)
        subprocess.run(["import", "-window", ids[0], path], env=env, check=True, timeout=deadline.HANG,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        return read_ppm(path)

    def test_the_picture_shows_in_the_palette_displays_colours(self):
        d = tempfile.mkdtemp(prefix="splash-")
        self.addCleanup(shutil.rmtree, d, True)
        colours = self.STATIC
        index = lambda x, y: (x // 16 + 5 * (y // 16)) % len(colours)  # noqa: E731
        path = draw_splash.write_bmp(os.path.join(d, "intro.bmp"), 480, 320, 8, index,
                                     colours + [(0, 0, 0)] * (256 - len(colours)))
        shots = []
        result = harness.run(os.path.join(PROGRAMS, "splash_show.exe"),
                             cmdline="splash_show.exe " + harness.wine_path(path),
                             on_box=lambda box: shots.append(
                                 (self.window_shot("intro", os.path.join(d, "w.ppm")), box)))
        self.assertEqual(result.exit_code, 1)
        (width, height, rgb), box = shots[0]
        self.assertEqual((width, height), (480, 320))
        window = centred(480, 320)
        wrong = []
        for y in range(0, height, 5):
            for x in range(0, width, 5):
                if inside(box.rect, window[0] + x, window[1] + y):
                    continue
                at = 3 * (y * width + x)
                got, want = tuple(rgb[at:at + 3]), colours[index(x, y)]
                if got != want:
                    wrong.append(((x, y), got, want))
        self.assertEqual(wrong[:5], [])


# ---- The splash as the loader shows it ----------------------------------------

class SplashShown(unittest.TestCase):
    """ShowSplash on the harness's display, held behind a fatal box."""

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="splash-")

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def show(self, bitmap, on_box=None):
        return harness.run(os.path.join(PROGRAMS, "splash_show.exe"), cmdline=
                           "splash_show.exe " + harness.wine_path(bitmap), on_box=on_box)

    def check_picture(self, bitmap, width, height, colour):
        shots = []

        def look(box):
            shots.append((Screenshot(os.path.join(self.dir, "shot.ppm")), box))

        result = self.show(bitmap, look)
        # A screen-sized window goes cleanly too: the harness runs the program
        # on a desktop of its display's own.
        self.assertEqual(result.exit_code, 1, result.stderr)
        self.assertEqual([b.title for b in result.boxes], ["Tarvex Error"])
        self.assertEqual(result.boxes[0].text, "The splash is up: shown")
        shot, box = shots[0]
        window = centred(width, height)
        checked, wrong = mismatches(shot, window, colour, avoid=box.rect)
        self.assertGreater(checked, 500)
        self.assertEqual(wrong, [], f"splash at {window}, box at {box.rect}")
        # Just outside the window's edges the picture does not go on.
        left, top, right, bottom = window
        if left > 0:
            outside = [(left - 1, y) for y in range(top, bottom, 5) if not inside(box.rect, left - 1, y)]
            self.assertTrue(any(shot.pixel(x, y) != colour(0, y - top) for x, y in outside))
        return result

    def test_an_8bit_bitmap_is_shown_centred_with_its_own_colours(self):
        path = write_8bit(os.path.join(self.dir, "intro.bmp"), 640, 480)
        self.check_picture(path, 640, 480, block_colour)

    def test_a_24bit_bitmap_is_shown_centred_pixel_for_pixel(self):
        path = write_24bit(os.path.join(self.dir, "intro.bmp"), 701, 455)
        self.check_picture(path, 701, 455, field_colour)

    def test_the_tests_engine_sees_a_splash_that_is_up(self):
        path = write_8bit(os.path.join(self.dir, "intro.bmp"), 200, 100)
        record = os.path.join(self.dir, "engine.txt")
        result = harness.run(os.path.join(PROGRAMS, "splash_show.exe"),
                             cmdline="splash_show.exe " + harness.wine_path(path),
                             env={"TARVEX_SPLASH_ENGINE": os.path.join(PROGRAMS, "splash_engine.exe"),
                                  "TARVEX_ENGINE_RECORD": record})
        self.assertEqual(result.exit_code, 1)
        with open(record) as f:
            self.assertEqual(f.read().strip(), "splash=present")

    def test_a_bitmap_larger_than_the_screen_shows_its_top_left_part(self):
        path = write_24bit(os.path.join(self.dir, "intro.bmp"), 1200, 900)
        self.check_picture(path, 1200, 900, field_colour)

    def test_a_top_down_bitmap_is_shown_the_right_way_up(self):
        path = draw_splash.write_bmp(os.path.join(self.dir, "intro.bmp"), 500, 300, 24,
                                     field_colour, top_down=True)
        self.check_picture(path, 500, 300, field_colour)

    def test_a_core_header_bitmap_is_shown(self):
        palette = BLOCK_COLOURS + [(0, 0, 0)] * (256 - len(BLOCK_COLOURS))
        path = draw_splash.write_bmp(os.path.join(self.dir, "intro.bmp"), 400, 300, 8,
                                     block_index, palette, header_size=12)
        self.check_picture(path, 400, 300, block_colour)

    def test_an_uncompressed_bitmap_too_large_to_hold_shows_an_empty_window(self):
        path = draw_splash.write_bmp(os.path.join(self.dir, "intro.bmp"), 600, 400, 24,
                                     field_colour, size_image=0xFFFFFF00)
        shots = []
        result = self.show(path, lambda box: shots.append(
            (Screenshot(os.path.join(self.dir, "shot.ppm")), box)))
        self.assertEqual(result.exit_code, 1)
        self.assertEqual(result.boxes[0].text, "The splash is up: shown")
        shot, box = shots[0]
        checked, wrong = mismatches(shot, centred(600, 400), field_colour, avoid=box.rect)
        self.assertGreater(len(wrong), 3)  # no picture

    def test_load_failures_end_the_installation_with_their_messages(self):
        d = self.dir
        rle = bytes([0, 0, 0, 1])  # an end of line, then the end of the bitmap
        cases = [
            ("a missing file", os.path.join(d, "missing.bmp"),
             "Can't open file '{path}'"),
            ("a file that is not a DIB", self.write(d, "text.bmp", b"This is no bitmap.\r\n" * 4),
             "{path} is not a Legitimate DIB File!"),
            ("a header of 108 bytes", draw_splash.write_bmp(
                os.path.join(d, "v4.bmp"), 8, 8, 24, field_colour, header_size=108),
             "{path} is not a Legitimate DIB File!"),
            ("16 bits without a colour table", draw_splash.write_bmp(
                os.path.join(d, "deep.bmp"), 8, 8, 16, lambda x, y: 0,
                data=bytes(8 * 16)),
             "CreatePalette() Failed"),
            ("32 bits without a colour table", draw_splash.write_bmp(
                os.path.join(d, "deeper.bmp"), 8, 8, 32, lambda x, y: 0,
                data=bytes(8 * 32)),
             "CreatePalette() Failed"),
            ("an RLE bitmap that cannot be held whole", draw_splash.write_bmp(
                os.path.join(d, "rle.bmp"), 64, 64, 8, None, [(1, 2, 3)] * 256, compression=1,
                data=rle, size_image=0xFFFFFF00),
             "Could not load RLE!"),
            ("7 bits a pixel, which GDI cannot convert", draw_splash.write_bmp(
                os.path.join(d, "odd.bmp"), 8, 8, 7, None, [(1, 2, 3), (4, 5, 6)],
                data=bytes(64)),
             "Could not create bitmap!"),
        ]
        for what, path, message in cases:
            with self.subTest(what):
                result = self.show(path)
                self.assertEqual(result.exit_code, 1)
                self.assertEqual([(b.title, b.text) for b in result.boxes],
                                 [("Tarvex Error", message.format(path=harness.wine_path(path)))])
                self.assertTrue(result.boxes[0].stop_icon)

    @staticmethod
    def write(directory, name, data):
        path = os.path.join(directory, name)
        with open(path, "wb") as f:
            f.write(data)
        return path

# ---- The loader's splash ------------------------------------------------------

LOADER = paths.LOADER
ENGINE = os.path.join(PROGRAMS, "splash_engine.exe")


def stopper(name="STOP.DAT"):
    """A member that ends the run with a fatal box when the loop reaches it."""
    return redlib.stored(name, b"not packed", storage_code=redlib.MARKED_FOR_DELETION)


def bitmap_bytes(writer, width, height):
    with tempfile.TemporaryDirectory() as d:
        with open(writer(os.path.join(d, "x.bmp"), width, height), "rb") as f:
            return f.read()


@unittest.skipUnless(os.path.exists(LOADER), "the loader has not been built")
class LoaderSplash(LoaderTest):
    """Installers run as a user runs them, with "intro.bmp" in the library or
    beside the executable."""

    def run_installer(self, library, look=True):
        exe = self.installer(library)
        shots = []

        def on_box(box):
            shots.append((Screenshot(os.path.join(self.work, f"shot{len(shots)}.ppm")), box))

        result = self.run_loader(exe, on_box=on_box if look else None)
        return result, shots

    def beside(self, data):
        with open(os.path.join(self.setup_dir, "intro.bmp"), "wb") as f:
            f.write(data)

    def assert_stopped_with_splash(self, result, shots, width, height, colour):
        self.assertEqual(result.exit_code, 1)
        self.assertEqual(len(result.boxes), 1)
        self.assertTrue(result.boxes[0].text.startswith(PREFIX), result.boxes[0].text)
        self.assertIn("marked for deletion", result.boxes[0].text)
        window = centred(width, height)
        self.assertEqual([w.rect for w in self.splash_windows(result)], [list(window)])
        shot, box = shots[0]
        checked, wrong = mismatches(shot, window, colour, avoid=box.rect)
        self.assertGreater(checked, 200)
        self.assertEqual(wrong, [], f"splash at {window}, box at {box.rect}")

    def test_a_first_member_intro_bmp_is_extracted_and_shown_until_the_run_stops(self):
        picture = bitmap_bytes(write_8bit, 640, 480)
        result, shots = self.run_installer(
            redlib.stored("intro.bmp", picture) + stopper() + redlib.stored("V32.EXE", b"x"))
        self.assert_stopped_with_splash(result, shots, 640, 480, block_colour)
        with open(os.path.join(self.temp, "intro.bmp"), "rb") as f:
            self.assertEqual(f.read(), picture)

    def test_a_second_member_intro_bmp_is_shown(self):
        picture = bitmap_bytes(write_24bit, 500, 350)
        result, shots = self.run_installer(
            redlib.stored("README.TXT", b"first") + redlib.compressed("intro.bmp", picture) +
            stopper())
        self.assert_stopped_with_splash(result, shots, 500, 350, field_colour)

    def test_an_intro_bmp_beside_the_executable_is_shown_from_the_start(self):
        self.beside(bitmap_bytes(write_24bit, 800, 600))
        result, shots = self.run_installer(stopper() + redlib.stored("V32.EXE", b"x"))
        self.assert_stopped_with_splash(result, shots, 800, 600, field_colour)

    def test_a_third_member_intro_bmp_is_extracted_and_not_shown(self):
        picture = bitmap_bytes(write_8bit, 640, 480)
        result, shots = self.run_installer(
            redlib.stored("A.DAT", b"a") + redlib.stored("B.DAT", b"b") +
            redlib.stored("intro.bmp", picture) + stopper())
        self.assertEqual(result.exit_code, 1)
        self.assertEqual(self.splash_windows(result), [])
        shot, box = shots[0]
        checked, wrong = mismatches(shot, centred(640, 480), block_colour, avoid=box.rect)
        self.assertGreater(len(wrong), 3)  # the picture is nowhere
        with open(os.path.join(self.temp, "intro.bmp"), "rb") as f:
            self.assertEqual(f.read(), picture)

    def test_the_splash_is_shown_once_however_many_intro_bmps_there_are(self):
        # Beside the executable a small picture; in the library a larger one,
        # twice: only the first is ever shown, the members are still extracted.
        self.beside(bitmap_bytes(write_8bit, 300, 200))
        member = bitmap_bytes(write_24bit, 700, 500)
        result, shots = self.run_installer(
            redlib.stored("intro.bmp", member) + redlib.stored("INTRO.BMP", member) + stopper())
        self.assert_stopped_with_splash(result, shots, 300, 200, block_colour)
        shot, box = shots[0]
        checked, wrong = mismatches(shot, centred(700, 500), field_colour, avoid=box.rect)
        self.assertGreater(len(wrong), 3)  # the larger picture is nowhere
        with open(os.path.join(self.temp, "intro.bmp"), "rb") as f:
            self.assertEqual(f.read(), member)

    def test_the_splash_is_gone_when_the_engine_starts(self):
        with open(ENGINE, "rb") as f:
            engine = f.read()
        cases = [
            ("a member", lambda: None,
             lambda: redlib.stored("intro.bmp", bitmap_bytes(write_8bit, 320, 240))),
            ("beside the executable", lambda: self.beside(bitmap_bytes(write_24bit, 320, 240)),
             lambda: b""),
        ]
        for what, prepare, first in cases:
            with self.subTest(what):
                for leftover in (self.record_path, os.path.join(self.setup_dir, "intro.bmp")):
                    if os.path.exists(leftover):
                        os.remove(leftover)
                prepare()
                result, _ = self.run_installer(first() + redlib.compressed("V32.EXE", engine),
                                               look=False)
                self.assertEqual([b.text for b in result.boxes], [])
                self.assertEqual(result.exit_code, 0)
                self.assertEqual(self.engine_record(), {"splash": "absent"})

    def test_a_bad_splash_bitmap_ends_the_installation(self):
        d = self.work
        deep = bitmap_bytes(lambda p, w, h: draw_splash.write_bmp(
            p, w, h, 16, None, data=bytes(w * h * 2)), 8, 8)
        rle = bitmap_bytes(lambda p, w, h: draw_splash.write_bmp(
            p, w, h, 8, None, [(9, 9, 9)] * 256, compression=1, data=bytes([0, 1]),
            size_image=0xFFFFFF00), 64, 64)
        beside_path = harness.wine_path(os.path.join(self.setup_dir, "intro.bmp"))
        temp_path = harness.wine_path(os.path.join(self.temp, "intro.bmp"))
        cases = [
            ("not a DIB, beside", True, b"GIF89a" + bytes(100),
             f"{beside_path} is not a Legitimate DIB File!"),
            ("not a DIB, a member", False, b"GIF89a" + bytes(100),
             f"{temp_path} is not a Legitimate DIB File!"),
            ("16 bits without a colour table", False, deep, "CreatePalette() Failed"),
            ("a damaged RLE bitmap", True, rle, "Could not load RLE!"),
        ]
        for what, next_to_exe, data, message in cases:
            with self.subTest(what):
                for leftover in (os.path.join(self.setup_dir, "intro.bmp"), self.record_path):
                    if os.path.exists(leftover):
                        os.remove(leftover)
                library = redlib.stored("V32.EXE", b"x")
                if next_to_exe:
                    self.beside(data)
                else:
                    library = redlib.stored("intro.bmp", data) + library
                result, _ = self.run_installer(library, look=False)
                self.assertEqual([(b.title, b.text) for b in result.boxes],
                                 [("Tarvex Error", message)])
                self.assertEqual(result.exit_code, 1)
                self.assertFalse(os.path.exists(self.record_path))


if __name__ == "__main__":
    unittest.main()
