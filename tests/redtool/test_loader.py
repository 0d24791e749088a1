"""Installers that redtool builds, run by the real loader under Wine: every
member our encoder compressed comes out of the loader byte for byte."""
import os
import sys
import unittest

_HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, _HERE)
import redtool_support as rs  # noqa: E402

try:
    from e2e_support import ENGINE_EXE, LoaderTest, engine_bytes  # noqa: E402
except ImportError as e:  # the Wine harness is not there: nothing to run
    LoaderTest, ENGINE_EXE, missing = unittest.TestCase, "", str(e)
else:
    missing = ""


class RedtoolInstallers(LoaderTest):
    def test_the_loader_extracts_every_member_redtool_packed(self):
        if missing or not os.path.exists(rs.LOADER) or not os.path.exists(ENGINE_EXE):
            self.skipTest("no loader, test engine or Wine harness built " + missing)
        files = {k: v for k, v in rs.samples().items()
                 if k in ("EMPTY.DAT", "ONE.DAT", "SKEWED.DAT", "TEXT.TXT", "CODE.BIN", "ZEROS.DAT", "RUNS.DAT",
                          "RANDOM.DAT", "MIXED.DAT", "S4094.DAT", "S8192.DAT", "S12282.DAT",
                          "S65537.DAT", "S131072.DAT")}
        src = os.path.join(self.work, "src")
        os.mkdir(src)
        args = ["%s=V32.EXE" % ENGINE_EXE]  # the launcher member, started at the end
        for name, data in files.items():
            path = os.path.join(src, name)
            with open(path, "wb") as f:
                f.write(data)
            args.append(path)
        exe = os.path.join(self.setup_dir, "SETUP.EXE")
        r = rs.redtool("installer", "-o", exe, *args)
        self.assertEqual(r.returncode, 0, r.stderr)
        listing = rs.redtool("list", exe).stdout
        self.assertIn("lh5", listing)
        self.assert_launched(self.run_loader(exe, args="/r"), self.launcher_form("/r"))
        extracted = self.temp_files()
        self.assertEqual(extracted.pop("VELMOTOR.EXE"), engine_bytes())
        self.assertEqual(sorted(extracted), sorted(files))
        for name, data in files.items():
            self.assertTrue(extracted[name] == data, "%s differs" % name)


if __name__ == "__main__":
    unittest.main()
