"""redtool list on damaged files, and with --checksums: a truncated installer
lists every whole member before the damage and then names it, in columns and
in JSON; the checksums are those of the members' expanded bytes, as
sha256sum and zlib compute them from the sources."""
import json
import os
import subprocess
import sys
import tempfile
import unittest
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import redlib  # noqa: E402
import redtool_support as rs  # noqa: E402


def rows(stdout):
    """The member lines of a plain listing: between the two rules."""
    lines = stdout.splitlines()
    return lines[2:lines.index(next(l for l in lines[2:] if l.startswith("------------")))]


class Fixture(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        d = cls.tmp.name
        samples = rs.samples()
        cls.sources = {}
        args = []
        for name in ("TEXT.TXT", "CODE.BIN", "ZEROS.DAT", "RANDOM.DAT", "EMPTY.DAT", "S65537.DAT", "MIXED.DAT"):
            path = os.path.join(d, name)
            with open(path, "wb") as f:
                f.write(samples[name])
            cls.sources[name] = path
            args.append(path)
        engine = os.path.join(d, "engine.exe")
        with open(engine, "wb") as f:
            f.write(rs.pe_image())
        cls.sources["V32.EXE"] = engine
        cls.setup = os.path.join(d, "SETUP.EXE")
        r = rs.redtool("installer", "--loader", rs.LOADER, "--engine", engine, "-o", cls.setup, *args)
        assert r.returncode == 0, r.stderr
        cls.data = rs.read(cls.setup)
        cls.records = redlib.walk_records(cls.data, cls.data.index(b"RR\x01\x29"))

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def cut(self, size):
        path = os.path.join(self.tmp.name, "CUT%d.EXE" % size)
        with open(path, "wb") as f:
            f.write(self.data[:size])
        return path


class DamagedListing(Fixture):
    def test_a_truncated_installer_lists_its_whole_members_and_names_the_damage(self):
        two_thirds = len(self.data) * 2 // 3
        whole = [r for r in self.records if r.data + r.stored_size <= two_thirds]
        self.assertGreater(len(whole), 1)
        cut_record = self.records[len(whole)]
        cases = [
            ("two thirds", two_thirds, "the file ends inside the member's data"
             if two_thirds >= cut_record.data else "the record is cut short"),
            ("inside a record", self.records[3].offset + 20, "the record is cut short"),
            ("after a member", self.records[3].offset, "fewer members than its count: 8 expected, 3 found"),
        ]
        for what, size, words in cases:
            with self.subTest(what):
                expected = [r for r in self.records if r.data + r.stored_size <= size]
                path = self.cut(size)
                r = rs.redtool("list", path)
                self.assertEqual(r.returncode, 1, r.stderr)
                self.assertEqual([line.split()[0] for line in rows(r.stdout)], [m.name for m in expected])
                self.assertIn("%d member" % len(expected), r.stdout.splitlines()[-1])
                self.assertIn(words, r.stderr)
                if what != "after a member":
                    self.assertIn("member %d " % (len(expected) + 1), r.stderr)

                r = rs.redtool("list", "--json", path)
                self.assertEqual(r.returncode, 1, r.stderr)
                doc = json.loads(r.stdout)
                self.assertEqual([m["name"] for m in doc["members"]], [m.name for m in expected])
                self.assertEqual(doc["error"]["place"], len(expected) + 1)
                self.assertEqual(doc["error"]["offset"], self.records[len(expected)].offset)
                self.assertIn(words, doc["error"]["message"])
                self.assertEqual(doc["total"]["members"], len(expected))
                self.assertIn(words, r.stderr)

    def test_a_damaged_first_record_is_named_after_the_members_the_loader_finds(self):
        # The loader passes over a damaged record where the library begins
        # and takes the library to start at the next whole one, losing the
        # engine: list shows what the loader finds, then names the damage.
        first = self.records[0]
        library = bytearray(self.data[first.offset:])
        library[redlib.NAME_AT] ^= 0x20
        found = [m.name for m in self.records[1:]]
        lost = "a damaged member record starts at offset %d" % first.offset
        cases = [("without a count", redlib.installer(bytes(library)), None),
                 ("with a count", self.data[:first.offset] + bytes(library),
                  "fewer members than its count: 8 expected, 7 found")]
        for what, data, ended in cases:
            with self.subTest(what):
                path = os.path.join(self.tmp.name, "LOST.EXE")
                with open(path, "wb") as f:
                    f.write(data)
                r = rs.redtool("list", path)
                self.assertEqual(r.returncode, 1, r.stderr)
                self.assertEqual([line.split()[0] for line in rows(r.stdout)], found)
                self.assertIn(lost, r.stderr)
                r = rs.redtool("list", "--json", path)
                self.assertEqual(r.returncode, 1, r.stderr)
                doc = json.loads(r.stdout)
                self.assertEqual([m["name"] for m in doc["members"]], found)
                self.assertIn(lost, r.stderr)
                if ended:  # the damage that ended the listing is the entry
                    self.assertIn(ended, doc["error"]["message"])
                    self.assertIn(ended, r.stderr)
                else:
                    self.assertEqual((doc["error"]["place"], doc["error"]["offset"]), (1, first.offset))
                    self.assertIn(lost, doc["error"]["message"])

    def test_an_undamaged_listing_has_no_error_entry(self):
        r = rs.redtool("list", "--json", self.setup)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertNotIn("error", json.loads(r.stdout))

    def test_damaged_data_end_a_checksum_listing_at_that_member(self):
        # A check byte of the third member's first piece, changed.
        third = self.records[2]
        path = os.path.join(self.tmp.name, "FLIPPED.EXE")
        with open(path, "wb") as f:
            f.write(redlib.flip_bit(self.data, third.data + 4095, 3))
        r = rs.redtool("list", "--checksums", path)
        self.assertEqual(r.returncode, 1, r.stderr)
        self.assertEqual([line.split()[0] for line in rows(r.stdout)], [m.name for m in self.records[:2]])
        self.assertIn('member 3 "%s"' % third.name, r.stderr)
        self.assertIn("the check of piece 1 failed", r.stderr)
        doc = json.loads(rs.redtool("list", "--json", "--checksums", path).stdout)
        self.assertEqual(len(doc["members"]), 2)
        self.assertEqual(doc["error"]["place"], 3)


class Checksums(Fixture):
    def expected(self, name):
        data = rs.read(self.sources[name])
        sha = subprocess.run(["sha256sum", self.sources[name]], capture_output=True, text=True,
                             check=True).stdout.split()[0]
        return sha, "%08x" % zlib.crc32(data)

    def test_list_shows_the_sha256_and_crc32_of_each_member_s_expanded_bytes(self):
        r = rs.redtool("list", "--checksums", self.setup)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stdout.splitlines()[0].split()[-2:], ["CRC-32", "SHA-256"])
        listed = rows(r.stdout)
        self.assertEqual(len(listed), len(self.sources))
        for line in listed:
            words = line.split()
            sha, crc = self.expected(words[0])
            self.assertEqual(words[-2:], [crc, sha])

    def test_json_carries_them_per_member(self):
        r = rs.redtool("list", "--json", "--checksums", self.setup)
        self.assertEqual(r.returncode, 0, r.stderr)
        for m in json.loads(r.stdout)["members"]:
            sha, crc = self.expected(m["name"])
            self.assertEqual((m["sha256"], m["crc32"]), (sha, crc))
        r = rs.redtool("list", "--json", self.setup)
        self.assertNotIn("sha256", json.loads(r.stdout)["members"][0])

    def test_stored_members_and_their_checksums_agree_with_compressed_ones(self):
        stored = os.path.join(self.tmp.name, "STORED.RED")
        r = rs.redtool("create", "-0", "-o", stored, self.sources["TEXT.TXT"], self.sources["EMPTY.DAT"])
        self.assertEqual(r.returncode, 0, r.stderr)
        members = json.loads(rs.redtool("list", "--json", "--checksums", stored).stdout)["members"]
        self.assertEqual([(m["method"], m["sha256"], m["crc32"]) for m in members],
                         [("stored",) + self.expected("TEXT.TXT"), ("stored",) + self.expected("EMPTY.DAT")])


if __name__ == "__main__":
    unittest.main()
