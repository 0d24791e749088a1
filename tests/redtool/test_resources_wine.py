"""Installers with an icon, version information and a manifest under Wine,
run as Windows 95, NT 4.0 and 10 (each class names the installer and the
probe tarvex-VERSION.exe, which Wine runs as that version): the
loader runs them as it runs any installer (members byte-exact, the engine
started), and a Win32 program finds what was given through VERSION.DLL
(GetFileVersionInfoA, VerQueryValueA) and the shell's ExtractIconA. An
installer without the options shows the loader's own icon and no version."""
import os
import shutil
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
import icons  # noqa: E402
import paths  # noqa: E402
import redtool_support as rs  # noqa: E402
from independent_pe import pefile  # noqa: E402

try:
    from e2e_support import ENGINE_EXE, LoaderTest, engine_bytes, win  # noqa: E402
except ImportError as e:  # no Wine harness: nothing to run
    LoaderTest, ENGINE_EXE, missing = unittest.TestCase, "", str(e)
else:
    missing = ""

PROBE = paths.win32_program("tests", "redtool", "resource_probe.exe")
# What GetVersion reports as each version. Windows 10 tells a program whose
# manifest names no supported systems (the installer's own, when it has one)
# that it runs on 6.2, Windows 8, as Wine's win10 setting does too.
REPORTED = {"win95": "4.0 9x", "nt40": "4.0 nt", "win10": "6.2 nt"}
# ASCII and a character of Windows-1252 beyond it, which VerQueryValueA
# gives in the system's ANSI code page.
VERSION_INFO = {"CompanyName": "Tarvex Fabrik", "FileDescription": "Demo setup",
                "FileVersion": "4.0.6.1", "ProductName": "Demo", "ProductVersion": "4.0",
                "LegalCopyright": "\u00a9 1996", "OriginalFilename": "SETUP.EXE"}


class FaceUnderWine(LoaderTest):
    """What the versions share; the classes below name the version."""
    VERSION = ""

    def setUp(self):
        super().setUp()
        if missing or not all(os.path.exists(p) for p in (rs.LOADER, ENGINE_EXE, PROBE)):
            self.skipTest("no loader, test engine, probe or Wine harness built " + missing)
        # One 32 x 32 image (the one every system picks for ExtractIconA's
        # size) and a small one.
        self.image = icons.bitmap(32, 32, 8, seed=11)
        self.ico = self.write("product.ico", icons.ico([icons.bitmap(16, 16, 4, seed=12), self.image]))
        self.members = {"README.TXT": b"read me\r\n" * 400, "DATA.BIN": bytes(range(256)) * 300}

    def write(self, name, data):
        path = os.path.join(self.work, name)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def build(self, folder, *options):
        inputs = [self.write(n, d) for n, d in self.members.items()]
        os.makedirs(os.path.join(self.setup_dir, folder))
        out = os.path.join(self.setup_dir, folder, "tarvex-%s.exe" % self.VERSION)
        r = rs.redtool("installer", "--engine", ENGINE_EXE, *options, "-o", out, *inputs)
        self.assertEqual(r.returncode, 0, r.stderr)
        return out

    def face(self):
        options = ["--icon", self.ico, "--manifest", "asInvoker"]
        for key, value in VERSION_INFO.items():
            options += ["--version-info", "%s=%s" % (key, value)]
        return self.build("face", *options)

    def probe(self, exe):
        record = os.path.join(self.work, "probe.txt")
        probe = os.path.join(self.work, "probe", "tarvex-%s.exe" % self.VERSION)
        os.makedirs(os.path.dirname(probe), exist_ok=True)
        shutil.copyfile(PROBE, probe)
        result = harness.run(probe, [win(exe), win(record)])
        self.assertEqual((result.exit_code, result.boxes), (0, []))
        with open(record, encoding="cp1252") as f:
            return dict(line.rstrip("\n").split("=", 1) for line in f)

    def expected_pixels(self, image):
        return "".join("%02X%02X%02X" % rgb for rgb in icons.pixels(image))

    def test_the_installer_runs_as_before(self):
        for exe in (self.face(), self.build("plain")):
            with self.subTest(exe=exe):
                for name in os.listdir(self.temp):
                    os.remove(os.path.join(self.temp, name))
                if os.path.exists(self.record_path):
                    os.remove(self.record_path)
                self.assert_launched(self.run_loader(exe, args="/s"),
                                     self.launcher_form("/s", exe_dir=win(os.path.dirname(exe)) + "\\"))
                extracted = self.temp_files()
                self.assertEqual(extracted.pop("VELMOTOR.EXE"), engine_bytes())
                self.assertEqual(extracted, self.members)

    def test_version_dll_and_the_shell_find_what_was_given(self):
        found = self.probe(self.face())
        self.assertEqual(found["windows"], REPORTED[self.VERSION])
        self.assertEqual(found["signature"], "FEEF04BD")
        self.assertEqual((found["file_version"], found["product_version"]), ("4.0.6.1", "4.0.0.0"))
        self.assertEqual(found["translation"], "040904E4")
        strings = {k[len("string."):]: v for k, v in found.items() if k.startswith("string.")}
        self.assertEqual(strings, VERSION_INFO)
        self.assertEqual(found["icons"], "2")
        self.assertEqual(found["icon_size"], "32x32")
        self.assertEqual(found["icon_pixels"], self.expected_pixels(self.image))

    def test_without_the_options_the_loader_s_own_icon_and_no_version(self):
        found = self.probe(self.build("plain"))
        self.assertEqual(found["version_size"], "0")
        self.assertNotIn("signature", found)
        self.assertEqual((found["icons"], found["icon_size"]), ("2", "32x32"))
        self.assertEqual(found["icon_pixels"], self.expected_pixels(self.loader_install_image()))

    def loader_install_image(self):
        """The loader's own INSTALLICON image, as the independent reader finds it."""
        if pefile is None:
            self.skipTest("python3-pefile is not installed (scripts/bootstrap)")
        pe = pefile.PE(rs.LOADER)
        entries = {t.id: t for t in pe.DIRECTORY_ENTRY_RESOURCE.entries}
        group = [n for n in entries[14].directory.entries if str(n.name) == "INSTALLICON"][0]
        data = group.directory.entries[0].data.struct
        image_id = int.from_bytes(pe.get_data(data.OffsetToData, data.Size)[6 + 12:6 + 14], "little")
        icon = [n for n in entries[3].directory.entries if n.id == image_id][0]
        data = icon.directory.entries[0].data.struct
        return pe.get_data(data.OffsetToData, data.Size)


class OnWin95(FaceUnderWine):
    VERSION = "win95"


class OnNt40(FaceUnderWine):
    VERSION = "nt40"


class OnWin10(FaceUnderWine):
    VERSION = "win10"


def load_tests(loader, tests, pattern):
    # The shared base class runs nothing itself.
    suite = unittest.TestSuite()
    for case in (OnWin95, OnNt40, OnWin10):
        suite.addTests(loader.loadTestsFromTestCase(case))
    return suite


if __name__ == "__main__":
    unittest.main()
