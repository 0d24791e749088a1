"""Installers signed after they were built, with osslsigncode and a
self-signed certificate made here: the signature's certificate table (and the
zero bytes that align it) follows the library. The loader under Wine runs them
with and without a member count; redtool lists, tests and extracts them and
shows the signature (test's result line, list --json)."""
import json
import os
import shutil
import subprocess
import sys
import unittest

_HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, _HERE)
import redtool_support as rs  # noqa: E402

try:
    from e2e_support import ENGINE_EXE, LoaderTest, engine_bytes  # noqa: E402
except ImportError as e:  # the Wine harness is not there: nothing to run under Wine
    LoaderTest, ENGINE_EXE, missing = unittest.TestCase, "", str(e)
else:
    missing = ""

TOOLS = all(shutil.which(t) for t in ("osslsigncode", "openssl"))


@unittest.skipUnless(TOOLS, "osslsigncode and openssl are needed")
class SignedInstallers(LoaderTest):
    def build(self, name, members, count=True):
        """An installer of the test engine and members, signed."""
        src = os.path.join(self.work, "src-" + name)
        os.mkdir(src)
        args = ["%s=V32.EXE" % ENGINE_EXE]
        for member, data in members.items():
            path = os.path.join(src, member)
            with open(path, "wb") as f:
                f.write(data)
            args.append(path)
        unsigned = os.path.join(self.work, name + "-unsigned.exe")
        r = rs.redtool("installer", *([] if count else ["--no-count"]), "-o", unsigned, *args)
        self.assertEqual(r.returncode, 0, r.stderr)
        signed = os.path.join(self.setup_dir, name + ".exe")
        rs.sign(self.key, self.cert, unsigned, signed)
        return unsigned, signed

    def setUp(self):
        super().setUp()
        if missing or not os.path.exists(rs.LOADER) or not os.path.exists(ENGINE_EXE):
            self.skipTest("no loader, test engine or Wine harness built " + missing)
        self.key, self.cert = rs.make_certificate(self.work)
        samples = rs.samples()
        # Sizes that leave the library's end at each remainder modulo 8, so
        # that the signing tool pads with 0 to 7 zero bytes.
        self.members = {"TEXT.TXT": samples["TEXT.TXT"], "CODE.BIN": samples["CODE.BIN"]}

    def test_the_loader_runs_a_signed_installer_with_and_without_a_count(self):
        for count in (True, False):
            with self.subTest(count=count):
                for name in os.listdir(self.temp):
                    os.remove(os.path.join(self.temp, name))
                unsigned, signed = self.build("count" if count else "nocount", self.members, count)
                self.assertGreater(os.path.getsize(signed), os.path.getsize(unsigned))
                self.assert_launched(self.run_loader(signed, args="/s"), self.launcher_form("/s"))
                extracted = self.temp_files()
                self.assertEqual(extracted.pop("VELMOTOR.EXE"), engine_bytes())
                self.assertEqual(extracted, self.members)

    def test_redtool_lists_tests_and_extracts_a_signed_installer(self):
        for pad in range(8):
            with self.subTest(pad=pad):
                members = dict(self.members, **{"PAD.DAT": b"p" * pad})
                unsigned, signed = self.build("pad%d" % pad, members, count=pad % 2 == 0)
                image = rs.read(signed)
                r = rs.redtool("test", signed)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertIn("4 members, all good", r.stdout)
                self.assertIn("signed: an Authenticode certificate table of", r.stdout)
                # The aligning zeros, however many, are part of what is signed.
                self.assertIn("signature digest matches (sha256)", r.stdout)
                r = rs.redtool("list", "--json", signed)
                self.assertEqual(r.returncode, 0, r.stderr)
                doc = json.loads(r.stdout)
                self.assertEqual(len(doc["members"]), 4)
                signature = doc["authenticode_signature"]
                self.assertTrue(signature["present"])
                self.assertEqual(signature["offset"] + signature["size"], len(image))
                self.assertIn("signed: an Authenticode certificate table of %d bytes at offset %d"
                              % (signature["size"], signature["offset"]),
                              rs.redtool("test", signed).stdout)
                out = os.path.join(self.work, "out%d" % pad)
                r = rs.redtool("extract", "-d", out, signed)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(rs.read(os.path.join(out, "PAD.DAT")), b"p" * pad)
                self.assertEqual(rs.read(os.path.join(out, "CODE.BIN")), self.members["CODE.BIN"])

    def test_bytes_between_the_library_and_the_table_are_damage(self):
        unsigned, signed = self.build("gap", self.members, count=False)
        library_end = os.path.getsize(unsigned)
        with open(unsigned, "ab") as f:
            f.write(b"\1" * (-library_end % 8 or 8))  # not zeros: no alignment
        resigned = os.path.join(self.setup_dir, "gap-resigned.exe")
        rs.sign(self.key, self.cert, unsigned, resigned)
        r = rs.redtool("test", resigned)
        self.assertEqual(r.returncode, 1, r.stdout)
        self.assertIn("before the signature's certificate table are no member record", r.stderr)


if __name__ == "__main__":
    unittest.main()
