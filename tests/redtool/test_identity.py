"""list --json names the loader build that made an installer: the loader
image's size, the version text the build left in the loader (or null for a
loader without one), the SHA-256 of the image as the build left it (what
building and signing wrote into it put back: it is the loader file's own) and
that of its code sections (the same whatever was written into the image); a
.RED file has no loader."""
import hashlib
import json
import os
import shutil
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import redlib  # noqa: E402
import redtool_support as rs  # noqa: E402


def loader_of(path):
    r = rs.redtool("list", "--json", path)
    assert r.returncode == 0, r.stderr
    return json.loads(r.stdout)["loader"]


class LoaderIdentity(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.d = self.tmp.name
        self.member = os.path.join(self.d, "A.TXT")
        with open(self.member, "wb") as f:
            f.write(b"a member\n" * 100)
        self.version = rs.redtool("--version").stdout.split()[-1]

    def tearDown(self):
        self.tmp.cleanup()

    def test_every_installer_of_one_loader_names_that_loaders_size_hash_and_version(self):
        if not os.path.exists(rs.LOADER):
            self.skipTest("no loader built")
        loader = rs.read(rs.LOADER)
        codes = set()
        # With and without a count, and with a library of another size (the
        # PE checksum covers the whole installer): the loader file's hash.
        for options, members in (([], [self.member]), (["--no-count"], [self.member]),
                                 ([], [self.member, rs.LOADER + "=OTHER.BIN"])):
            with self.subTest(options=options, members=len(members)):
                path = os.path.join(self.d, "SETUP.EXE")
                r = rs.redtool("installer", "--force", *options, "-o", path, *members)
                self.assertEqual(r.returncode, 0, r.stderr)
                found = loader_of(path)
                self.assertEqual(found["size"], len(loader))
                self.assertEqual(found["sha256"], hashlib.sha256(loader).hexdigest())
                self.assertEqual(found["version"], self.version)
                codes.add(found["code_sha256"])
        self.assertEqual(len(codes), 1)
        self.assertNotIn(None, codes)

    @unittest.skipUnless(shutil.which("osslsigncode") and shutil.which("openssl"),
                         "osslsigncode and openssl are needed")
    def test_signing_changes_neither_the_size_nor_the_version_nor_the_hashes(self):
        if not os.path.exists(rs.LOADER):
            self.skipTest("no loader built")
        unsigned, signed = os.path.join(self.d, "unsigned.exe"), os.path.join(self.d, "signed.exe")
        r = rs.redtool("installer", "--force", "-o", unsigned, self.member)
        self.assertEqual(r.returncode, 0, r.stderr)
        key, cert = rs.make_certificate(self.d)
        rs.sign(key, cert, unsigned, signed)
        before, after = loader_of(unsigned), loader_of(signed)
        # Signing writes the PE checksum and the certificate entry into the
        # image; neither counts.
        self.assertEqual(after, before)
        self.assertEqual(after["version"], self.version)

    def test_a_loader_without_a_version_text_and_a_library_without_a_loader(self):
        library = redlib.stored("A.TXT", b"a member\n")
        path = redlib.write_installer(os.path.join(self.d, "OLD.EXE"), library,
                                      loader=rs.pe_image())
        found = loader_of(path)
        self.assertIsNone(found["version"])
        self.assertEqual(found["size"], len(rs.pe_image()))
        red = os.path.join(self.d, "DATA.RED")
        with open(red, "wb") as f:
            f.write(library)
        self.assertIsNone(loader_of(red))


if __name__ == "__main__":
    unittest.main()
