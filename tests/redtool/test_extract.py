"""redtool extract on folders that already hold files: each member reaches its
name whole or not at all, existing files change only when asked, the input
is never a destination, and links and FIFOs in the folder are never opened.
How interrupted runs end is in test_write_path.py."""
import os
import stat
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import redlib  # noqa: E402
import redtool_support as rs  # noqa: E402

OLD = b"the file that was there before\n"


def leftovers(folder):
    """Temporary files a run left in folder."""
    return [n for n in os.listdir(folder) if n.startswith(".")]


class Fixture(unittest.TestCase):
    """A scratch folder per test, with a library of two members."""

    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.d = self.tmp.name
        self.files = {"A.TXT": b"new member A\n" * 50, "B.TXT": rs.samples()["CODE.BIN"][:30000]}
        paths = []
        for name, data in self.files.items():
            path = os.path.join(self.d, name.lower() + ".src")
            rs.write(path, data)
            paths.append("%s=%s" % (path, name))
        self.red = os.path.join(self.d, "PAIR.RED")
        r = rs.redtool("create", "-o", self.red, *paths)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.out = os.path.join(self.d, "out")

    def tearDown(self):
        self.tmp.cleanup()

    def folder(self, **entries):
        """The destination, holding the entries given: name=bytes for a file,
        name=callable(path) for anything else."""
        os.mkdir(self.out)
        for name, content in entries.items():
            path = os.path.join(self.out, name)
            if callable(content):
                content(path)
            else:
                rs.write(path, content)
        return self.out

    def extract(self, *args):
        return rs.redtool("extract", *args, text=False)

    def contents(self):
        got = {}
        for name in sorted(os.listdir(self.out)):
            path = os.path.join(self.out, name)
            st = os.lstat(path)
            if stat.S_ISREG(st.st_mode):
                got[name] = rs.read(path)
            elif stat.S_ISLNK(st.st_mode):
                got[name] = "link to " + os.readlink(path)
            elif stat.S_ISFIFO(st.st_mode):
                got[name] = "fifo"
            else:
                got[name] = "folder"
        return got


class Policies(Fixture):
    def test_each_policy_on_a_folder_that_already_holds_files(self):
        new_a, new_b = self.files["A.TXT"], self.files["B.TXT"]
        cases = [
            # policy, exit code, what the folder holds afterwards, words of the message
            ([], 1, {"A.TXT": OLD, "OTHER": OLD}, ["A.TXT: already exists", "nothing was extracted"]),
            (["--overwrite"], 0, {"A.TXT": new_a, "B.TXT": new_b, "OTHER": OLD}, []),
            (["--keep"], 0, {"A.TXT": OLD, "B.TXT": new_b, "OTHER": OLD}, []),
        ]
        for policy, code, after, words in cases:
            with self.subTest(policy=policy):
                self.folder(**{"A.TXT": OLD, "OTHER": OLD})
                r = self.extract(*policy, "-d", self.out, self.red)
                self.assertEqual(r.returncode, code, r.stderr)
                for w in words:
                    self.assertIn(w, r.stderr.decode())
                self.assertEqual(self.contents(), after)
                subprocess.run(["rm", "-rf", self.out], check=True)

    def test_every_taken_name_is_named_in_one_message(self):
        self.folder(**{"A.TXT": OLD, "B.TXT": OLD})
        r = self.extract("-d", self.out, self.red)
        self.assertEqual(r.returncode, 1)
        message = r.stderr.decode()
        self.assertEqual(message.count("\n"), 1, message)
        self.assertIn("A.TXT, %s: already exist" % os.path.join(self.out, "B.TXT"), message)

    def test_names_in_the_folder_that_are_no_plain_files(self):
        outside = os.path.join(self.d, "OUTSIDE")
        rs.write(outside, OLD)
        new_a = self.files["A.TXT"]
        links = {
            "symbolic link": lambda p: os.symlink(outside, p),
            "hard link": lambda p: os.link(outside, p),
            "fifo": os.mkfifo,
        }
        kept = {"symbolic link": "link to " + outside, "hard link": OLD, "fifo": "fifo"}
        for kind, make in links.items():
            for policy, code, a_after in ((["--overwrite"], 0, new_a), (["--keep"], 0, kept[kind]),
                                          ([], 1, kept[kind])):
                with self.subTest(kind=kind, policy=policy):
                    self.folder(**{"A.TXT": make})
                    # A FIFO opened for writing would block: the hang deadline catches that.
                    r = self.extract(*policy, "-d", self.out, self.red)
                    self.assertEqual(r.returncode, code, r.stderr)
                    self.assertEqual(self.contents().get("A.TXT"), a_after)
                    self.assertEqual(rs.read(outside), OLD, "the file behind the name is untouched")
                    links_left = 2 if kind == "hard link" and policy != ["--overwrite"] else 1
                    self.assertEqual(os.stat(outside).st_nlink, links_left)
                    self.assertEqual(leftovers(self.out), [])
                    subprocess.run(["rm", "-rf", self.out], check=True)

    def test_a_folder_of_a_member_s_name_is_never_replaced(self):
        for policy, code in ((["--overwrite"], 1), (["--keep"], 0), ([], 1)):
            with self.subTest(policy=policy):
                self.folder(**{"A.TXT": os.mkdir})
                rs.write(os.path.join(self.out, "A.TXT", "INSIDE"), OLD)
                r = self.extract(*policy, "-d", self.out, self.red)
                self.assertEqual(r.returncode, code, r.stderr)
                self.assertEqual(rs.read(os.path.join(self.out, "A.TXT", "INSIDE")), OLD)
                if code:
                    self.assertNotIn("B.TXT", os.listdir(self.out), "refused before anything is written")
                subprocess.run(["rm", "-rf", self.out], check=True)

    def test_extracted_files_get_the_usual_mode_and_the_member_s_date(self):
        r = self.extract("-d", self.out, self.red)
        self.assertEqual(r.returncode, 0, r.stderr)
        mask = os.umask(0)
        os.umask(mask)
        for name in self.files:
            st = os.stat(os.path.join(self.out, name))
            self.assertEqual(stat.S_IMODE(st.st_mode), 0o666 & ~mask)
            self.assertEqual(st.st_mtime, os.stat(os.path.join(self.d, name.lower() + ".src")).st_mtime // 2 * 2)


class Faults(Fixture):
    """Faults of the old write path, each with the state it must leave."""

    def test_a_member_named_as_the_input_file_is_refused_before_anything_is_written(self):
        # The library is extracted into its own folder and holds a member of its own name.
        work = os.path.join(self.d, "self")
        os.mkdir(work)
        rs.write(os.path.join(work, "r.bin"), os.urandom(50000))
        rs.write(os.path.join(work, "o.txt"), b"other\n")
        r = rs.redtool("create", "-o", "SELF.RED", "r.bin=SELF.RED", "o.txt=OTHER.TXT", cwd=work,
                       text=False)
        self.assertEqual(r.returncode, 0, r.stderr)
        before = rs.read(os.path.join(work, "SELF.RED"))
        for policy in ([], ["--overwrite"], ["--keep"], ["-v"]):
            with self.subTest(policy=policy):
                r = rs.redtool("extract", *policy, "SELF.RED", cwd=work, text=False)
                self.assertEqual(r.returncode, 1, r.stderr)
                self.assertIn(b"SELF.RED is the input file itself", r.stderr)
                self.assertEqual(rs.read(os.path.join(work, "SELF.RED")), before)
                self.assertEqual(sorted(os.listdir(work)), ["SELF.RED", "o.txt", "r.bin"])
        # Named through another path of the same file.
        link = os.path.join(self.d, "ALIAS.RED")
        os.link(os.path.join(work, "SELF.RED"), link)
        r = self.extract("--overwrite", "-d", work, link)
        self.assertEqual(r.returncode, 1, r.stderr)
        self.assertEqual(rs.read(os.path.join(work, "SELF.RED")), before)

    def test_a_member_that_fails_its_check_leaves_the_existing_file(self):
        image = bytearray(rs.read(self.red))
        second = redlib.walk_records(bytes(image), 0)[1]
        self.assertEqual(second.storage_code, redlib.COMPRESSED, "B.TXT is compressed")
        image[second.data + 100] ^= 0x10
        rs.write(self.red, bytes(image))
        for policy in (["--overwrite"], ["--overwrite", "--keep-going"]):
            with self.subTest(policy=policy):
                self.folder(**{"B.TXT": OLD})
                r = self.extract(*policy, "-d", self.out, self.red)
                self.assertEqual(r.returncode, 1, r.stderr)
                self.assertIn(b"B.TXT", r.stderr)
                self.assertEqual(self.contents(), {"A.TXT": self.files["A.TXT"], "B.TXT": OLD})
                subprocess.run(["rm", "-rf", self.out], check=True)


class Selection(Fixture):
    def test_names_choose_members_without_regard_to_case(self):
        a, b = self.files["A.TXT"], self.files["B.TXT"]
        cases = [
            (["b.txt"], {"B.TXT": b}),
            (["B.TXT", "a.TxT"], {"A.TXT": a, "B.TXT": b}),
            (["a.txt", "A.TXT"], {"A.TXT": a}),
            ([], {"A.TXT": a, "B.TXT": b}),
        ]
        for names, after in cases:
            with self.subTest(names=names):
                r = self.extract("-d", self.out, self.red, *names)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(self.contents(), after)
                subprocess.run(["rm", "-rf", self.out], check=True)

    def test_a_name_no_member_has_stops_the_run_before_anything_is_written(self):
        r = self.extract("-d", self.out, "--", self.red, "A.TXT", "NONE.TXT", "-X")
        self.assertEqual(r.returncode, 11, r.stderr)
        self.assertIn(b'no member named "NONE.TXT", "-X"; nothing was extracted', r.stderr)
        self.assertFalse(os.path.exists(self.out))

    def test_standard_output_gets_the_chosen_members_bytes_in_library_order(self):
        a, b = self.files["A.TXT"], self.files["B.TXT"]
        for names, expected in ((["b.txt"], b), (["B.TXT", "A.TXT"], a + b), ([], a + b)):
            for option in ("-O", "--to-stdout"):
                with self.subTest(names=names, option=option):
                    r = self.extract(option, self.red, *names)
                    self.assertEqual(r.returncode, 0, r.stderr)
                    self.assertEqual(r.stdout, expected)
                    self.assertEqual(r.stderr, b"")
        self.assertFalse(os.path.exists(self.out))

    def test_a_failed_write_to_standard_output_is_exit_1_with_a_message(self):
        for args in (["-O", self.red], ["-O", "--keep-going", self.red]):
            with self.subTest(args=args):
                with open("/dev/full", "wb") as full:
                    r = rs.redtool("extract", *args, stdout=full, stderr=subprocess.PIPE,
                                   text=False)
                self.assertEqual(r.returncode, 1)
                self.assertIn(b"cannot write standard output: No space left on device", r.stderr)

    def test_verbose_names_each_file_written(self):
        self.folder(**{"A.TXT": OLD})
        r = self.extract("-v", "--keep", "-d", self.out, self.red)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stdout.decode().splitlines(),
                         [os.path.join(self.out, "A.TXT") + ": kept, not replaced",
                          os.path.join(self.out, "B.TXT")])
        r = rs.redtool("extract", "-v", "--overwrite", os.path.abspath(self.red), cwd=self.out,
                       text=False)
        self.assertEqual(r.stdout.decode().splitlines(), ["A.TXT", "B.TXT"])

    def test_the_folder_is_made_with_its_parents_as_mkdir_p_makes_it(self):
        cases = [
            ("new", 0, None),
            ("existing", 0, None),
            ("missing/new", 0, None),
            ("existing/deeper/still/", 0, None),
            ("file", 1, "not a folder"),
            ("file/below", 1, "cannot create the folder"),
        ]
        os.mkdir(os.path.join(self.d, "existing"))
        rs.write(os.path.join(self.d, "file"), OLD)
        for folder, code, words in cases:
            with self.subTest(folder=folder):
                r = self.extract("-d", os.path.join(self.d, folder), self.red)
                self.assertEqual(r.returncode, code, r.stderr)
                if words:
                    self.assertIn(words, r.stderr.decode())
                else:
                    self.assertEqual(sorted(os.listdir(os.path.join(self.d, folder))), ["A.TXT", "B.TXT"])
        self.assertEqual(rs.read(os.path.join(self.d, "file")), OLD)


class Salvage(unittest.TestCase):
    """--keep-going on damaged and truncated installers built on the real
    loader: every whole member comes out byte for byte, each damaged one is
    named, and the exit code is 1."""

    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        d = cls.tmp.name
        samples = rs.samples()
        cls.files = {"A.TXT": samples["RANDOM.DAT"][-3000:], "B.BIN": samples["CODE.BIN"][:50000],
                     "C.TXT": samples["TEXT.TXT"][:30000], "D.DAT": samples["RANDOM.DAT"][:5000]}
        paths = []
        for name, data in cls.files.items():
            rs.write(os.path.join(d, name), data)
            paths.append(os.path.join(d, name))
        cls.setup = os.path.join(d, "SETUP.EXE")
        r = rs.redtool("installer", "--force", "--loader", rs.LOADER, "-o", cls.setup, *paths)
        assert r.returncode == 0, r.stderr
        cls.image = rs.read(cls.setup)
        # Where each member's record and data are.
        records = redlib.walk_records(cls.image, cls.image.index(b"RR\x01\x29"))
        cls.at = {r.name: (r.offset, r.data, r.stored_size, r.storage_code) for r in records}
        assert [cls.at[n][3] for n in cls.files] == [1, 11, 11, 1], cls.at

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def damaged(self, data):
        folder = tempfile.mkdtemp(dir=self.tmp.name)
        path = os.path.join(folder, "BAD.EXE")
        rs.write(path, data)
        return folder, path

    def flipped(self, offset):
        return redlib.flip_bit(self.image, offset, 4)

    def test_whole_members_come_out_of_damaged_installers(self):
        rec_a = self.at["A.TXT"][0]
        rec_b, data_b, stored_b, _ = self.at["B.BIN"]
        rec_c, data_c, stored_c, _ = self.at["C.TXT"]
        rec_d, data_d, _, _ = self.at["D.DAT"]
        cases = [
            # damage, members that come out whole, words of the reports
            # The locator passes a damaged first record by; the walk still names it.
            ("a flipped bit in the first record", self.flipped(rec_a + 30), ["B.BIN", "C.TXT", "D.DAT"],
             ["member 1 (record at offset %d)" % rec_a, "check value is wrong"]),
            ("a flipped bit in the first signature", self.flipped(rec_a), ["B.BIN", "C.TXT", "D.DAT"],
             ["member 1 (record at offset %d)" % rec_a, "no member record starts here"]),
            ("a flipped bit in a record's name", self.flipped(rec_b + 30), ["A.TXT", "C.TXT", "D.DAT"],
             ["member 2 (record at offset %d)" % rec_b, "check value is wrong"]),
            ("a flipped bit in a record's sizes", self.flipped(rec_c + 9), ["A.TXT", "B.BIN", "D.DAT"],
             ["member 3 (record at offset %d)" % rec_c]),
            ("a flipped bit in the second piece", self.flipped(data_b + 4096 + 50), ["A.TXT", "C.TXT", "D.DAT"],
             ['member 2 "B.BIN"', "piece 2 failed"]),
            ("a flipped bit in a last check value", self.flipped(data_c + stored_c - 1),
             ["A.TXT", "B.BIN", "D.DAT"], ['member 3 "C.TXT"', "failed"]),
            ("cut inside the compressed data", self.image[:data_b + 5000], ["A.TXT"],
             ['member 2 "B.BIN"', "ends inside", "4 expected, 2 found"]),
            ("cut inside a record", self.image[:rec_d + 20], ["A.TXT", "B.BIN", "C.TXT"],
             ["member 4", "cut short"]),
            ("cut at a record", self.image[:rec_d], ["A.TXT", "B.BIN", "C.TXT"],
             ["4 expected, 3 found"]),
            ("the last byte missing", self.image[:-1], ["A.TXT", "B.BIN", "C.TXT"],
             ['member 4 "D.DAT"', "ends inside"]),
        ]
        for what, data, whole, words in cases:
            with self.subTest(damage=what):
                folder, path = self.damaged(data)
                out = os.path.join(folder, "out")
                r = rs.redtool("extract", "--keep-going", "-d", out, path)
                self.assertEqual(r.returncode, 1, r.stderr)
                for w in words:
                    self.assertIn(w, r.stderr)
                self.assertIn(path, r.stderr)
                self.assertEqual({n: rs.read(os.path.join(out, n)) for n in os.listdir(out)},
                                 {n: self.files[n] for n in whole})
                # Without --keep-going the same input is refused at its damage.
                r = rs.redtool("extract", "-d", os.path.join(folder, "strict"), path)
                self.assertEqual(r.returncode, 1, r.stderr)
                # To standard output: the whole members' bytes in order, nothing of the others.
                r = rs.redtool("extract", "--keep-going", "-O", path, text=False)
                self.assertEqual(r.returncode, 1, r.stderr)
                self.assertEqual(r.stdout, b"".join(self.files[n] for n in whole))

    def test_a_signed_installer_without_a_count_ends_at_its_certificate_table(self):
        d = self.tmp.name
        unsigned, signed = os.path.join(d, "NOCOUNT.EXE"), os.path.join(d, "SIGNED.EXE")
        r = rs.redtool("installer", "--force", "--no-count", "--loader", rs.LOADER, "-o", unsigned,
                       *[os.path.join(d, n) for n in self.files])
        self.assertEqual(r.returncode, 0, r.stderr)
        rs.sign(*rs.make_certificate(d), unsigned, signed)
        _, data_b, _, _ = self.at["B.BIN"]
        image = rs.read(signed)
        for damage, data, code, whole in (("none", image, 0, list(self.files)),
                                          ("a piece", redlib.flip_bit(image, data_b + 100, 4), 1,
                                           ["A.TXT", "C.TXT", "D.DAT"])):
            with self.subTest(damage=damage):
                folder, path = self.damaged(data)
                out = os.path.join(folder, "out")
                r = rs.redtool("extract", "--keep-going", "-d", out, path)
                self.assertEqual(r.returncode, code, r.stderr)
                # The table and its aligning zeros are no damage: at most the
                # damaged member and the closing count are reported.
                self.assertEqual(r.stderr.count("\n"), 2 * code, r.stderr)
                self.assertEqual({n: rs.read(os.path.join(out, n)) for n in os.listdir(out)},
                                 {n: self.files[n] for n in whole})

    def test_an_undamaged_installer_extracts_with_exit_0(self):
        folder, path = self.damaged(self.image)
        r = rs.redtool("extract", "--keep-going", "-d", os.path.join(folder, "out"), path)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stderr, "")


if __name__ == "__main__":
    unittest.main()
