"""Signatures checked, not only found: test computes the Authenticode digest of
a signed installer (osslsigncode and a self-signed certificate made here) with
the algorithm each signature names, and holds it against the digest the
signature carries; the digests agree with osslsigncode's own. A byte changed
anywhere the signature covers is a mismatch, a signature whose digest was
rewritten fails its signer's check, bytes appended after the certificate
table are named as such, and a malformed table or PKCS#7 structure is a
finding, never a crash."""
import json
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pe_reader  # noqa: E402
import redtool_support as rs  # noqa: E402

TOOLS = all(shutil.which(t) for t in ("osslsigncode", "openssl"))


def osslsigncode_digests(path):
    """[(algorithm, digest carried, digest calculated)] of each signature, as
    osslsigncode verify prints them (lower case)."""
    r = subprocess.run(["osslsigncode", "verify", "-in", path], capture_output=True, text=True)
    found = re.findall(r"Message digest algorithm\s*:\s*(\S+)\s*\n\s*Current message digest\s*:"
                       r"\s*([0-9A-F]+)\s*\n\s*Calculated message digest\s*:\s*([0-9A-F]+)",
                       r.stdout)
    return [(a.lower(), c.lower(), d.lower()) for a, c, d in found]


def sections(image):
    """(name, raw offset, raw size, characteristics) of each PE section."""
    return [(s.name, s.raw_pointer, s.raw_size, s.characteristics)
            for s in pe_reader.parse(image).sections]


def certificate_directory(image):
    """The file offset of the certificate table's directory entry, and the
    table's offset and size that it gives."""
    pe = struct.unpack_from("<I", image, 0x3C)[0]
    entry_at = pe + 24 + 96 + 4 * 8  # PE32: the fifth data directory
    return (entry_at, *struct.unpack_from("<II", image, entry_at))


def with_table(image, table):
    """image with its certificate table replaced by table, the directory
    entry grown or shrunk to match (what signing writes, written by hand)."""
    entry_at, at, _ = certificate_directory(image)
    data = bytearray(image[:at] + table)
    struct.pack_into("<II", data, entry_at, at, len(table))
    return bytes(data)


def changed(image, offset, xor=0x01):
    data = bytearray(image)
    data[offset] ^= xor
    return bytes(data)


@unittest.skipUnless(TOOLS, "osslsigncode and openssl are needed")
class Signatures(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not os.path.exists(rs.LOADER):
            raise unittest.SkipTest("no loader built")
        cls.tmp = tempfile.TemporaryDirectory()
        d = cls.tmp.name
        cls.key, cls.cert = rs.make_certificate(d)
        samples = rs.samples()
        cls.members = {"TEXT.TXT": samples["TEXT.TXT"], "RANDOM.DAT": samples["RANDOM.DAT"]}
        paths = []
        for name, data in cls.members.items():
            path = os.path.join(d, name)
            with open(path, "wb") as f:
                f.write(data)
            paths.append(path)
        # -0: every member stored, so that a changed data byte is no damage
        # that the members' own checks would find.
        cls.unsigned = os.path.join(d, "unsigned.exe")
        r = rs.redtool("installer", "-0", "--force", "-o", cls.unsigned, *paths)
        assert r.returncode == 0, r.stderr
        cls.signed = {}
        for algorithm in ("sha1", "sha256"):
            cls.signed[algorithm] = os.path.join(d, algorithm + ".exe")
            rs.sign(cls.key, cls.cert, cls.unsigned, cls.signed[algorithm], digest=algorithm)
        # sha1 first, and a sha256 signature nested in it, as dual signing does.
        cls.dual = os.path.join(d, "dual.exe")
        rs.sign(cls.key, cls.cert, cls.signed["sha1"], cls.dual, digest="sha256", nest=True)

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def write(self, name, data):
        path = os.path.join(self.tmp.name, name)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def signature(self, path):
        r = rs.redtool("list", "--json", path)
        self.assertEqual(r.returncode, 0, r.stderr)
        return json.loads(r.stdout)["authenticode_signature"]

    def test_an_intact_signature_matches_with_the_digests_osslsigncode_computes(self):
        cases = [(self.signed["sha1"], [("sha1", 0)]), (self.signed["sha256"], [("sha256", 0)]),
                 (self.dual, [("sha1", 0), ("sha256", 1)])]
        for path, expected in cases:
            with self.subTest(path=os.path.basename(path)):
                r = rs.redtool("test", path)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertIn("2 members, all good", r.stdout)
                for algorithm, depth in expected:
                    self.assertIn("%ssignature digest matches (%s)\n"
                                  % ("nested " if depth else "", algorithm), r.stdout)
                doc = self.signature(path)
                self.assertEqual(doc["verdict"], "signature digest matches")
                self.assertEqual(doc["bytes_after"], 0)
                got = [(s["digest_algorithm"], s["signed_digest"], s["file_digest"])
                       for s in doc["signatures"]]
                self.assertEqual(got, osslsigncode_digests(path))
                self.assertEqual([(s["digest_algorithm"], s["depth"]) for s in doc["signatures"]],
                                 expected)
                for s in doc["signatures"]:
                    self.assertTrue(s["matches"])
                    self.assertIsNone(s["fault"])

    def test_a_byte_changed_after_signing_is_a_mismatch(self):
        image = rs.read(self.signed["sha256"])
        code = next(s for s in sections(image) if s[3] & 0x20)
        table = self.signature(self.signed["sha256"])["offset"]
        members = rs.redtool("list", "--json", self.signed["sha256"])
        data_at = json.loads(members.stdout)["members"][1]["data_offset"]
        places = {"in the loader's code": code[1] + 100, "in the MS-DOS header": 2,
                  "in a member's stored data": data_at + 7,
                  "in the zeros before the table": None}
        pad = next((i for i in range(table - 1, table - 8, -1) if image[i] == 0), None)
        for where, offset in places.items():
            with self.subTest(where=where):
                if offset is None:
                    if pad is None:
                        continue  # this build's library ends on a boundary: no zeros
                    offset = pad
                path = self.write("changed.exe", changed(image, offset))
                r = rs.redtool("test", path)
                self.assertEqual(r.returncode, 1, r.stdout)
                self.assertIn("signature does not match the file", r.stderr)
                self.assertNotIn("digest matches", r.stdout)
                ossl = osslsigncode_digests(path)
                self.assertEqual(len(ossl), 1)
                self.assertNotEqual(ossl[0][1], ossl[0][2])  # osslsigncode: MISMATCH too
                doc = self.signature(path)
                self.assertEqual(doc["verdict"], "signature does not match the file")
                self.assertEqual(doc["signatures"][0]["file_digest"], ossl[0][2])
                self.assertFalse(doc["signatures"][0]["matches"])

    def test_the_fields_signing_writes_are_outside_the_digest(self):
        # The PE checksum and the certificate table's directory entry are
        # written by signing itself; a change there changes no digest.
        image = rs.read(self.signed["sha256"])
        path = self.write("checksum.exe", changed(image, pe_reader.parse(image).checksum_offset))
        r = rs.redtool("test", path)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn("signature digest matches (sha256)", r.stdout)

    def test_a_rewritten_digest_fails_the_signer_check(self):
        # The file changed, and the digest inside the signature rewritten to
        # the changed file's: the digests agree, the signer's check does not.
        image = rs.read(self.signed["sha256"])
        code = next(s for s in sections(image) if s[3] & 0x20)
        path = self.write("forged.exe", changed(image, code[1] + 100))
        doc = self.signature(path)
        carried = bytes.fromhex(doc["signatures"][0]["signed_digest"])
        computed = bytes.fromhex(doc["signatures"][0]["file_digest"])
        forged = rs.read(path)
        at = forged.index(carried, doc["offset"])
        path = self.write("forged.exe", forged[:at] + computed + forged[at + len(carried):])
        r = rs.redtool("test", path)
        self.assertEqual(r.returncode, 1, r.stdout)
        self.assertIn("is damaged: the digest its signer signed is not that of its content",
                      r.stderr)
        self.assertEqual(self.signature(path)["verdict"], "signature cannot be checked")

    def test_bytes_after_the_table_are_named_as_such(self):
        image = rs.read(self.signed["sha256"])
        path = self.write("appended.exe", image + b"\1\2\3\4")
        r = rs.redtool("test", path)
        self.assertEqual(r.returncode, 1, r.stdout)
        self.assertIn("4 bytes after the signature's certificate table (from offset %d) are "
                      "covered by no signature" % len(image), r.stderr)
        self.assertNotIn("no member record", r.stderr)
        doc = self.signature(path)
        self.assertEqual(doc["bytes_after"], 4)
        self.assertEqual(doc["offset"] + doc["size"], len(image))
        # What the signature covers is unchanged.
        self.assertEqual(doc["verdict"], "signature digest matches")

    def test_bytes_grown_inside_an_entry_after_its_pkcs7_data_are_covered_by_no_signature(self):
        # 208 bytes appended inside the entry, its length and the directory
        # grown to match: the digest still matches, and no signature covers them.
        image = rs.read(self.signed["sha256"])
        _, at, size = certificate_directory(image)
        entry = bytearray(image[at:at + size])
        der_size = 4 + struct.unpack(">H", entry[10:12])[0]
        struct.pack_into("<I", entry, 0, size + 208)
        path = self.write("grown.exe", with_table(image, bytes(entry) + bytes(range(1, 209))))
        tail = size - 8 - der_size + 208  # signing's aligning zeros and the grown bytes
        r = rs.redtool("test", path)
        self.assertEqual(r.returncode, 1, r.stdout)
        self.assertIn("entry 1 of the certificate table holds %d bytes after its PKCS#7 data "
                      "(from offset %d) that are covered by no signature" % (tail, at + 8 + der_size),
                      r.stderr)
        self.assertNotIn("digest matches", r.stdout)
        doc = self.signature(path)
        self.assertEqual(doc["verdict"], "bytes in the certificate table are covered by no signature")
        self.assertEqual(doc["signatures"][0]["uncovered"], {"offset": at + 8 + der_size, "size": tail})
        self.assertTrue(doc["signatures"][0]["matches"])
        # Signing's own zeros, fewer than eight, are no such bytes.
        self.assertIsNone(self.signature(self.signed["sha256"])["signatures"][0]["uncovered"])

    def test_a_table_that_repeats_an_entry_gets_a_warning_naming_the_repeat(self):
        image = rs.read(self.signed["sha256"])
        _, at, size = certificate_directory(image)
        path = self.write("twice.exe", with_table(image, image[at:at + size] * 2))
        r = rs.redtool("test", path)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn("warning: %s: the signature of entry 2 of the certificate table repeats the "
                      "signature of entry 1 of the certificate table byte for byte" % path, r.stderr)
        doc = self.signature(path)
        self.assertEqual([s["repeats"] for s in doc["signatures"]], [None, 1])
        self.assertEqual(len(doc["warnings"]), 1)
        self.assertIn("repeats the signature of entry 1", doc["warnings"][0])
        self.assertEqual(self.signature(self.dual)["warnings"], [])

    def test_a_malformed_table_or_signature_is_a_finding(self):
        image = rs.read(self.signed["sha256"])
        doc = self.signature(self.signed["sha256"])
        at, size = doc["offset"], doc["size"]
        der = at + 8  # the PKCS#7 data after the entry's head

        def put(offset, data):
            return image[:offset] + data + image[offset + len(data):]

        # The image digest's algorithm: the first after the content type
        # SpcPeImageData (1.3.6.1.4.1.311.2.1.15).
        oid_sha256 = bytes.fromhex("0609608648016503040201")
        pe_image_data = bytes.fromhex("060a2b06010401823702010f")
        digest_oid_at = image.index(oid_sha256, image.index(pe_image_data, at))
        # The DER's last byte: the last of the signer's signature value.
        der_end = der + 4 + struct.unpack(">H", image[der + 2:der + 4])[0]
        cases = {
            "its signer's signature does not verify with the signer's key":
                changed(image, der_end - 1),
            "its PKCS#7 data are malformed": put(der, b"\x30\x80\xff\xff"),
            "is of type 1, not an Authenticode signature": put(at + 6, struct.pack("<H", 1)),
            "gives its length as %d bytes" % (size + 8): put(at, struct.pack("<I", size + 8)),
            "names a digest algorithm that redtool cannot compute":
                put(digest_oid_at, oid_sha256[:-1] + b"\x63"),
        }
        for phrase, data in cases.items():
            with self.subTest(phrase=phrase):
                path = self.write("malformed.exe", data)
                r = rs.redtool("test", path)
                self.assertEqual(r.returncode, 1, r.stdout)
                self.assertIn(phrase, r.stderr)
                self.assertNotIn("digest matches", r.stdout)
                r = rs.redtool("list", "--json", path)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertIn(json.loads(r.stdout)["authenticode_signature"]["verdict"],
                              ("signature cannot be checked", "signature does not match the file"))

    def test_signatures_beyond_the_bound_are_a_finding(self):
        # 65 signatures, the first and 64 nested in it: one more than redtool reads.
        path = self.dual
        for i in range(63):
            nested = os.path.join(self.tmp.name, "many%d.exe" % i)
            rs.sign(self.key, self.cert, path, nested, nest=True)
            path = nested
        self.assertEqual(len(osslsigncode_digests(path)), 65)
        r = rs.redtool("test", path)
        self.assertEqual(r.returncode, 1, r.stdout)
        self.assertIn("more than 64 signatures: the rest are not read", r.stderr)
        doc = self.signature(path)
        self.assertEqual(doc["verdict"], "signature cannot be checked")
        self.assertEqual(len(doc["signatures"]), 65)
        self.assertTrue(all(s["matches"] for s in doc["signatures"][:64]))

    def test_an_unsigned_installer_has_no_verdict(self):
        r = rs.redtool("test", self.unsigned)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertNotIn("signature", r.stdout)
        doc = self.signature(self.unsigned)
        self.assertFalse(doc["present"])
        self.assertIsNone(doc["verdict"])
        self.assertEqual(doc["signatures"], [])

    def test_a_signed_installer_from_standard_input(self):
        r = rs.redtool("test", "-", input=rs.read(self.dual), text=False)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn(b"nested signature digest matches (sha256)", r.stdout)


if __name__ == "__main__":
    unittest.main()
