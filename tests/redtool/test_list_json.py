"""redtool list --json read by Python: one document per file that says what
the container is, where its library starts, what its count text means to the
loader, whether a signature follows, and every member with its role."""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import paths  # noqa: E402
import redlib  # noqa: E402
import redtool_support as rs  # noqa: E402

UTF8 = rs.UTF8
DRAW_SPLASH = os.path.join(paths.ROOT, "tests", "lib", "draw_splash.py")


def run(*args):
    return rs.redtool(*args, env=UTF8)


class ListJson(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        d = cls.tmp.name
        cls.src = {}
        for name, data in (("engine.exe", rs.pe_image()), ("old.exe", b"16-bit engine"),
                           ("payload.dat", b"data form" * 100), ("café.txt", b"caf\xc3\xa9\n"),
                           ("readme.txt", b"read me\n" * 300)):
            cls.src[name] = os.path.join(d, name)
            with open(cls.src[name], "wb") as f:
                f.write(data)
        cls.splash = os.path.join(d, "intro.bmp")
        subprocess.run([sys.executable, DRAW_SPLASH, cls.splash], check=True, capture_output=True)

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def path(self, name):
        return os.path.join(self.tmp.name, name)

    def listed(self, path):
        r = run("list", "--json", path)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stderr, "")
        return json.loads(r.stdout)

    def installer(self, name, *options):
        out = self.path(name)
        r = run("installer", "--force", "--loader", rs.LOADER, *options, "-o", out,
                "--engine", self.src["engine.exe"], "--splash", self.splash,
                self.src["old.exe"] + "=V16.EXE", self.src["payload.dat"] + "=PAYLOAD.DAT",
                self.src["café.txt"] + "=CAFÉ.TXT", self.src["readme.txt"] + "=README.TXT")
        self.assertEqual(r.returncode, 0, r.stderr)
        return out

    def signed(self, unsigned):
        out = unsigned + ".signed"
        rs.sign(*rs.make_certificate(self.tmp.name), unsigned, out)
        return out

    def check_members(self, doc, path):
        """Every member's fields agree with the file's own bytes and with the
        plain listing."""
        data = rs.read(path)
        plain = run("list", path).stdout.splitlines()[2:-2]
        self.assertEqual(len(doc["members"]), len(plain))
        records = redlib.walk_records(data, doc["library_start"])[:len(doc["members"])]
        for place, (m, line, rec) in enumerate(zip(doc["members"], plain, records), start=1):
            self.assertEqual(m["place"], place)
            self.assertEqual(m["offset"], rec.offset)
            self.assertEqual(data[rec.offset:rec.offset + 2], b"RR")
            self.assertEqual(m["data_offset"], rec.data)
            self.assertEqual(m["record_check"], "0x%04X" % rec.check)
            self.assertEqual(m["record_check"],
                             "0x%04X" % redlib.crc16(data[rec.offset + 2:rec.data - 2]))
            self.assertEqual(m["stored_size"], rec.stored_size)
            self.assertEqual(m["storage_code"], rec.storage_code)
            columns = line.split()
            self.assertEqual([m["name"], str(m["expanded_size"]), str(m["stored_size"])], columns[:3])
            self.assertEqual([m["method"], m["date"], m["role"]],
                             [columns[4], columns[5] + "T" + columns[6], columns[7]])
        self.assertEqual(doc["total"], {"members": len(plain),
                                        "expanded_size": sum(m["expanded_size"] for m in doc["members"]),
                                        "stored_size": sum(m["stored_size"] for m in doc["members"])})

    def test_each_container_is_described(self):
        red = self.path("PLAIN.RED")
        r = run("create", "-o", red, self.src["readme.txt"] + "=README.TXT", self.src["old.exe"] + "=V16.EXE")
        self.assertEqual(r.returncode, 0, r.stderr)
        counted = self.installer("COUNTED.EXE")
        uncounted = self.installer("UNCOUNTED.EXE", "--no-count")
        loader_size = os.path.getsize(rs.LOADER)
        cases = [
            # file, container, library start, count text, count value, words of the meaning, signed
            (red, "library", 0, None, None, "no count", False),
            (counted, "installer", loader_size, "0000000006", 6, "exactly 6 members", False),
            (uncounted, "installer", loader_size, "0123456789", None, "up to the end", False),
            (self.signed(counted), "installer", loader_size, "0000000006", 6, "exactly 6", True),
        ]
        for path, container, start, text, value, meaning, signed in cases:
            with self.subTest(file=os.path.basename(path)):
                doc = self.listed(path)
                self.assertEqual(doc["file"], path)
                self.assertEqual(doc["container"], container)
                self.assertEqual(doc["library_start"], start)
                count = doc["member_count"]
                self.assertEqual((count["text"], count["value"]), (text, value))
                self.assertIn(meaning, count["meaning"])
                signature = doc["authenticode_signature"]
                self.assertEqual(signature["present"], signed)
                if signed:
                    self.assertEqual(signature["offset"] + signature["size"], os.path.getsize(path))
                else:
                    self.assertEqual((signature["offset"], signature["size"]), (None, None))
                self.check_members(doc, path)

    def test_roles_are_those_the_loader_gives_by_name_and_place(self):
        doc = self.listed(self.installer("ROLES.EXE"))
        got = [(m["name"], m["role"], m["loader_writes"]) for m in doc["members"]]
        self.assertEqual(got, [
            ("V32.EXE", "engine", "VELMOTOR.EXE"),
            ("intro.bmp", "splash", "intro.bmp"),
            ("V16.EXE", "skipped", None),
            ("PAYLOAD.DAT", "data", "PAYLOAD.DAT"),
            ("CAFÉ.TXT", "plain", "CAFÉ.TXT"),
            ("README.TXT", "plain", "README.TXT"),
        ])
        self.assertTrue(all(m["date"][4] == "-" and m["date"][10] == "T" for m in doc["members"]))
        # The same names later in the library are plain members.
        red = self.path("LATE.RED")
        r = run("create", "-o", red, *[self.src["readme.txt"] + "=R%d.TXT" % i for i in range(3)],
                self.src["engine.exe"] + "=v32.exe", self.src["old.exe"] + "=V16.EXE", self.splash + "=INTRO.BMP")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual([m["role"] for m in self.listed(red)["members"]], ["plain"] * 6)

    def test_a_listing_that_cannot_be_written_is_exit_1_with_a_message(self):
        red = self.path("FULL.RED")
        self.assertEqual(run("create", "-o", red, self.src["readme.txt"]).returncode, 0)
        for options in ([], ["--json"]):
            with self.subTest(options=options):
                with open("/dev/full", "w") as full:
                    r = rs.redtool("list", *options, red, stdout=full, stderr=subprocess.PIPE)
                self.assertEqual(r.returncode, 1)
                self.assertIn("standard output: cannot write: No space left on device", r.stderr)


if __name__ == "__main__":
    unittest.main()
