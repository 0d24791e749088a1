"""Files packed by redtool come back byte for byte: through create and
extract, and through installer and test, stored and compressed."""
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import redtool_support as rs  # noqa: E402


class RoundTrip(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        cls.dir = cls.tmp.name
        cls.files = rs.samples()
        cls.paths = []
        src = os.path.join(cls.dir, "src")
        os.mkdir(src)
        for name, data in cls.files.items():
            path = os.path.join(src, name.lower())  # member names come from PATH=NAME
            with open(path, "wb") as f:
                f.write(data)
            cls.paths.append("%s=%s" % (path, name))
        cls.loader = os.path.join(cls.dir, "LOADER.EXE")
        with open(cls.loader, "wb") as f:
            f.write(rs.pe_image())

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def extracted(self, archive, name):
        out = os.path.join(self.dir, name)
        r = rs.redtool("extract", "-d", out, archive)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stdout + r.stderr, "")  # silent when not on a terminal
        return {n: open(os.path.join(out, n), "rb").read() for n in os.listdir(out)}

    def test_create_and_extract_give_back_every_file(self):
        for method in ("-5", "-0"):
            with self.subTest(method=method):
                red = os.path.join(self.dir, "ALL%s.RED" % method)
                r = rs.redtool("create", method, "-o", red, *self.paths)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(self.extracted(red, "out" + method), self.files)

    def test_installer_and_test_pass_every_file(self):
        setup = os.path.join(self.dir, "SETUP.EXE")
        r = rs.redtool("installer", "--force", "--loader", self.loader, "-o", setup, *self.paths)
        self.assertEqual(r.returncode, 0, r.stderr)
        r = rs.redtool("test", setup)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stdout, "%s: %d members, all good\n" % (setup, len(self.files)))
        self.assertEqual(self.extracted(setup, "setup-out"), self.files)

    def test_installer_is_the_loader_then_the_library_with_the_count(self):
        red = os.path.join(self.dir, "PAIR.RED")
        setup = os.path.join(self.dir, "PAIR.EXE")
        pair = self.paths[:3]
        self.assertEqual(rs.redtool("create", "-o", red, *pair).returncode, 0)
        before = open(self.loader, "rb").read()
        r = rs.redtool("installer", "--force", "--loader", self.loader, "-o", setup, *pair)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(open(self.loader, "rb").read(), before, "the loader file is never changed")
        built = open(setup, "rb").read()
        library = open(red, "rb").read()
        self.assertEqual(built[len(before):], library)
        self.assertEqual(rs.checksum_as_in(built[:len(before)], before),
                         before.replace(b"0123456789\0", b"0000000003\0"))
        r = rs.redtool("installer", "--force", "--no-count", "--loader", self.loader, "-o", setup, *pair)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(rs.checksum_as_in(open(setup, "rb").read(), before), before + library)

    def test_compression_stores_what_it_cannot_shrink(self):
        red = os.path.join(self.dir, "LIST.RED")
        r = rs.redtool("create", "-o", red, *self.paths)
        self.assertEqual(r.returncode, 0, r.stderr)
        listing = rs.redtool("list", red)
        self.assertEqual(listing.returncode, 0, listing.stderr)
        methods = {line.split()[0]: line.split()[4] for line in listing.stdout.splitlines()[2:-2]}
        self.assertEqual(methods["RANDOM.DAT"], "stored")
        self.assertEqual(methods["EMPTY.DAT"], "stored")
        self.assertEqual(methods["ONE.DAT"], "stored")
        self.assertEqual(methods["ZEROS.DAT"], "lh5")
        self.assertEqual(methods["TEXT.TXT"], "lh5")

    def test_real_loader_builds_an_installer_with_a_count(self):
        if not os.path.exists(rs.LOADER):
            self.skipTest("no TARVEX.EXE built")
        setup = os.path.join(self.dir, "REAL.EXE")
        r = rs.redtool("installer", "--force", "--loader", rs.LOADER, "-o", setup, *self.paths[:4])
        self.assertEqual(r.returncode, 0, r.stderr)
        r = rs.redtool("test", setup)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn("4 members, all good", r.stdout)


if __name__ == "__main__":
    unittest.main()
