"""Packing through the real redtool: names Windows can create, folders and list
files with long names mapped, installers checked against what the loader does
with them, careful output files, interrupted runs, and reproducible dates."""
import os
import struct
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pe_reader  # noqa: E402
import redtool_support as rs  # noqa: E402

UTF8 = rs.UTF8


def run(*args, env=None, cwd=None, **kw):
    return rs.redtool(*args, env=env or UTF8, cwd=cwd, **kw)


def bmp(bits=8, core=False, width=4, height=2):
    """A small Windows bitmap: 40-byte header (or the 12-byte core header)."""
    colours = 1 << bits if bits <= 8 else 0
    row = ((bits * width + 31) // 32) * 4
    pixels = bytes(row * height)
    if core:
        header = struct.pack("<IHHHH", 12, width, height, 1, bits)
        table = bytes(3 * colours)
    else:
        header = struct.pack("<IiiHHIIiiII", 40, width, height, 1, bits, 0, len(pixels), 0, 0, 0, 0)
        table = bytes(4 * colours)
    offset = 14 + len(header) + len(table)
    return b"BM" + struct.pack("<IHHI", offset + len(pixels), 0, 0, offset) + header + table + pixels


class Scratch(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.d = self.tmp.name
        self.file = self.write("data.txt", b"some data\n" * 100)
        self.loader = self.write("L.EXE", rs.pe_image())

    def tearDown(self):
        self.tmp.cleanup()

    def write(self, name, data):
        path = os.path.join(self.d, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def members(self, library):
        r = run("list", library)
        self.assertEqual(r.returncode, 0, r.stderr)
        return [line.split()[0] for line in r.stdout.splitlines()[2:-2]]


class Names(Scratch):
    def test_names_windows_cannot_create_are_refused_by_every_command_that_writes(self):
        out = os.path.join(self.d, "OUT.RED")
        cases = [
            ("CON", "device name"),
            ("con.txt", "device name"),
            ("NUL.DAT", "device name"),
            ("COM1", "device name"),
            ("LPT9.BIN", "device name"),
            ("CLOCK$", "device name"),
            ("A.", "ends in a dot"),
            ("A ", "ends in a blank"),
            ("A\tB", "control character"),
            ("A<B.TXT", "'<'"),
            ("A?.TXT", "'?'"),
            ("日本.TXT", "Windows-1252 cannot hold"),
        ]
        for name, words in cases:
            for command in (["create", "-o", out], ["installer", "--force", "--loader", self.loader,
                                                    "-o", out]):
                with self.subTest(name=name, command=command[0]):
                    r = run(*command, self.file + "=" + name)
                    self.assertEqual(r.returncode, 2, r.stderr)
                    self.assertIn(words, r.stderr)
                    self.assertEqual(sorted(os.listdir(self.d)), ["L.EXE", "data.txt"])

    def test_every_bad_name_of_a_run_is_reported_at_once(self):
        out = os.path.join(self.d, "OUT.RED")
        r = run("create", "-o", out, self.file + "=CON", self.file + "=A*.TXT",
                self.file + "=TOOLONGNAME.TXT", self.file + "=OK.TXT", self.file + "=ok.txt")
        self.assertEqual(r.returncode, 2, r.stderr)
        self.assertIn("4 faults, nothing was written", r.stderr)
        for words in ["device name", "'*'", "longer than 12", "already used"]:
            self.assertIn(words, r.stderr)
        self.assertFalse(os.path.exists(out))

    def test_names_are_stored_in_windows_1252_and_listed_back_in_the_locale(self):
        red = os.path.join(self.d, "N.RED")
        r = run("create", "-o", red, self.file + "=ÉTÉ.TXT", self.file + "=Ñ.DAT")
        self.assertEqual(r.returncode, 0, r.stderr)
        data = rs.read(red)
        self.assertIn(b"\xc9T\xc9.TXT\0", data)  # É is 0xC9 in Windows-1252
        self.assertIn(b"\xd1.DAT\0", data)
        self.assertEqual(self.members(red), ["ÉTÉ.TXT", "Ñ.DAT"])


class Trees(Scratch):
    def tree(self):
        files = {
            "Long File Name.txt": b"long name\n" * 50,
            "Long File Name 2.txt": os.urandom(3000),
            "setup.config.json": b'{"a": 1}\n',
            "README": b"read me\n",
            "a+b.dat": bytes(5000),
        }
        for name, data in files.items():
            self.write(os.path.join("app", name), data)
        return os.path.join(self.d, "app"), files

    def test_a_folder_packs_its_files_in_name_order_with_long_names_mapped_and_printed(self):
        folder, files = self.tree()
        red = os.path.join(self.d, "APP.RED")
        r = run("create", "-o", red, folder)
        self.assertEqual(r.returncode, 0, r.stderr)
        mapped = {"Long File Name 2.txt": "LONGFI~1.TXT", "Long File Name.txt": "LONGFI~2.TXT",
                  "setup.config.json": "SETUPC~1.JSO", "a+b.dat": "A_B~1.DAT"}
        for name, short in mapped.items():
            self.assertIn("mapped %s -> %s" % (os.path.join(folder, name), short), r.stdout)
        # Sorted by the files' own names; 8.3 names stay as they are.
        self.assertEqual(self.members(red), ["LONGFI~1.TXT", "LONGFI~2.TXT", "README", "A_B~1.DAT",
                                             "SETUPC~1.JSO"])
        out = os.path.join(self.d, "out")
        r = run("extract", "-d", out, red)
        self.assertEqual(r.returncode, 0, r.stderr)
        for name, data in files.items():
            with self.subTest(name=name):
                self.assertEqual(rs.read(os.path.join(out, mapped.get(name, name))), data)

    def test_no_map_refuses_the_long_names_instead(self):
        folder, _ = self.tree()
        red = os.path.join(self.d, "APP.RED")
        r = run("create", "--no-map", "-o", red, folder)
        self.assertEqual(r.returncode, 2, r.stderr)
        self.assertIn("4 faults", r.stderr)
        self.assertFalse(os.path.exists(red))

    def test_a_folder_inside_the_folder_is_refused(self):
        folder, _ = self.tree()
        os.mkdir(os.path.join(folder, "sub"))
        r = run("create", "-o", os.path.join(self.d, "APP.RED"), folder)
        self.assertEqual(r.returncode, 2, r.stderr)
        self.assertIn("sub: a folder inside a folder is refused", r.stderr)

    def test_a_list_file_names_one_path_and_member_name_a_line(self):
        other = self.write("other file.bin", os.urandom(700))
        listing = self.write("files.lst", ("%s=DATA.TXT\r\n\n  \n%s\n" % (self.file, other)).encode())
        red = os.path.join(self.d, "L.RED")
        r = run("create", "-o", red, "@" + listing)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(self.members(red), ["DATA.TXT", "OTHERF~1.BIN"])
        r = run("create", "-o", red, "@" + os.path.join(self.d, "missing.lst"))
        self.assertEqual(r.returncode, 1, r.stderr)
        self.assertIn("cannot open the list file", r.stderr)

    def test_the_list_file_grammar(self):
        self.write("one.txt", b"one\n")
        self.write("two.txt", b"two\n")
        self.write("a=b.txt", b"a file with = in its name\n")
        cases = [
            # (the list's bytes, the members, or the exit code and words of the refusal)
            (b"one.txt\r\ntwo.txt\r\n", ["one.txt", "two.txt"]),
            (b"one.txt\ntwo.txt", ["one.txt", "two.txt"]),  # no line feed at the end
            (b"\xef\xbb\xbfone.txt\n", ["one.txt"]),  # a byte-order mark first
            (b"\n   \n\t\none.txt\n\n", ["one.txt"]),  # blank lines
            (b"# the files\none.txt\n#two.txt\n", ["one.txt"]),  # comment lines
            (b"one.txt=FIRST.TXT\n", ["FIRST.TXT"]),
            (b"a=b.txt=AB.TXT\n", ["AB.TXT"]),  # split at the last '='
            (b"one.txt\0junk=J.TXT\n", (2, "L.LST:1: the line holds a NUL byte")),
            (b"one.txt\n\ntwo.txt\0\n", (2, "L.LST:3: the line holds a NUL byte")),
            (b"=X.TXT\n", (2, "L.LST:1: \"=X.TXT\" has nothing before its '='")),
            (b"one.txt\nmissing=X.TXT\n",
             (1, "L.LST:2: \"missing=X.TXT\" was split at its last '=' into the file \"missing\" and "
                 "the member name \"X.TXT\", and there is no file \"missing\"")),
            (b"a=b.txt\n", (1, "into the file \"a\" and the member name \"b.txt\"")),
            (b" one.txt\n", (1, "L.LST:1:  one.txt: cannot open")),  # blanks belong to the path
        ]
        for data, expected in cases:
            with self.subTest(data=data):
                self.write("L.LST", data)
                red = os.path.join(self.d, "L.RED")
                r = run("create", "-o", "L.RED", "@L.LST", cwd=self.d)
                if isinstance(expected, list):
                    self.assertEqual(r.returncode, 0, r.stderr)
                    self.assertEqual(self.members(red), expected)
                    os.remove(red)
                else:
                    self.assertEqual(r.returncode, expected[0], r.stderr)
                    self.assertIn(expected[1], r.stderr)
                    self.assertFalse(os.path.exists(red))

    def test_a_list_may_come_through_a_pipe_and_a_folder_is_no_list(self):
        self.write("one.txt", b"one\n")
        red = os.path.join(self.d, "P.RED")
        r = run("create", "-o", red, "@/dev/stdin", cwd=self.d, input="# piped\none.txt\n")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(self.members(red), ["one.txt"])
        r = run("create", "-o", red, "@" + self.d)
        self.assertEqual(r.returncode, 1, r.stderr)
        self.assertIn("%s: cannot read the list file: Is a directory" % self.d, r.stderr)

    def test_mapping_records_every_member_s_path_and_name_a_line(self):
        folder, _ = self.tree()
        odd = self.write("odd\tname\\x.txt", b"odd\n")
        record = os.path.join(self.d, "names.map")
        red = os.path.join(self.d, "APP.RED")
        r = run("create", "--mapping", record, "-o", red, folder, self.file + "=DATA.TXT", odd + "=ODD.TXT")
        self.assertEqual(r.returncode, 0, r.stderr)
        lines = rs.read(record).decode().splitlines()
        self.assertEqual(lines, [
            os.path.join(folder, "Long File Name 2.txt") + "\tLONGFI~1.TXT",
            os.path.join(folder, "Long File Name.txt") + "\tLONGFI~2.TXT",
            os.path.join(folder, "README") + "\tREADME",
            os.path.join(folder, "a+b.dat") + "\tA_B~1.DAT",
            os.path.join(folder, "setup.config.json") + "\tSETUPC~1.JSO",
            self.file + "\tDATA.TXT",
            os.path.join(self.d, "odd\\tname\\\\x.txt") + "\tODD.TXT",
        ])
        self.assertEqual(self.members(red), [line.split("\t")[1] for line in lines])
        # Nothing is recorded of a run that fails, and the record is not the output.
        os.remove(record)
        r = run("create", "--mapping", record, "-o", red, self.file + "=CON")
        self.assertEqual(r.returncode, 2, r.stderr)
        self.assertFalse(os.path.exists(record))
        r = run("create", "--mapping", red, "-o", red, self.file)
        self.assertEqual(r.returncode, 2, r.stderr)
        self.assertIn("--mapping names the output file itself", r.stderr)


class Installers(Scratch):
    def build(self, *args):
        out = os.path.join(self.d, "SETUP.EXE")
        if os.path.exists(out):
            os.remove(out)
        if "--loader" not in args:
            args = ("--loader", self.loader) + args
        return run("installer", "-o", out, *args), out

    def test_what_the_loader_would_refuse_or_mishandle_is_not_built_without_force(self):
        engine = self.write("engine.exe", rs.pe_image())
        png = self.write("pic.png", b"\x89PNG\r\n\x1a\n" + bytes(100))
        cases = [
            ([self.file], "Error finding installation engine"),
            ([self.file + "=PAYLOAD.DAT"], "VELMOTOR.EXE that this installer does not write"),
            ([self.file + "=A.DAT", self.file + "=B.DAT", self.file + "=C.DAT", engine + "=V32.EXE"],
             "first three places"),
            (["--engine", engine, self.file + "=A.DAT", self.file + "=intro.bmp"], "first two places"),
            (["--engine", engine, "--splash", png], "Legitimate DIB"),
            (["--engine", engine, "--splash", self.write("deep.bmp", bmp(16))], "16 bits per pixel"),
            ([self.file + "=K.EXE", engine + "=V32.EXE"], "passes over a library"),
            (["--engine", engine, self.file + "=VELMOTOR.EXE"], "would replace it"),
        ]
        for args, words in cases:
            with self.subTest(args=args[-1], words=words):
                r, out = self.build(*args)
                self.assertEqual(r.returncode, 2, r.stderr)
                self.assertIn(words, r.stderr)
                self.assertIn("--force", r.stderr)
                self.assertFalse(os.path.exists(out))
                r, out = self.build("--force", *args)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertIn("warning: ", r.stderr)
                self.assertIn(words, r.stderr)

    def test_every_fault_of_a_run_comes_in_one_message(self):
        os.makedirs(os.path.join(self.d, "app", "sub"))
        self.write(os.path.join("app", "ok.txt"), b"ok\n")
        listing = self.write("bad.lst", b"%s\nnul\0here\n" % self.file.encode())
        png = self.write("pic.png", b"\x89PNG\r\n\x1a\n" + bytes(100))
        engine = self.write("README.TXT", b"not the engine\n")
        loader = self.write("OLD.EXE", rs.read(self.loader) + b"what an installer carries")
        args = ["--loader", loader, "--engine", engine, "--splash", png, os.path.join(self.d, "app"),
                self.file + "=CON", os.path.join(self.d, "missing.txt"), "@" + listing]
        blocking = ["OLD.EXE: 25 bytes follow its last section", "sub: a folder inside a folder is refused",
                    "bad.lst:2: the line holds a NUL byte", 'member name "CON" refused',
                    "missing.txt: cannot open"]
        forcible = ["README.TXT): the loader cannot start it as the engine", "Legitimate DIB"]
        for force in (False, True):
            with self.subTest(force=force):
                r, out = self.build(*(["--force"] if force else []), *args)
                # A file that cannot be read makes it exit 1, as alone it would.
                self.assertEqual(r.returncode, 1, r.stderr)
                faults = len(blocking) + (0 if force else len(forcible))
                self.assertIn("%d faults, nothing was written:" % faults, r.stderr)
                for words in blocking + forcible:
                    self.assertIn(words, r.stderr)
                if force:
                    self.assertIn("warning: ", r.stderr)
                else:
                    self.assertIn("(--force would make warnings of the last 2, not of the others)", r.stderr)
                self.assertFalse(os.path.exists(out))

    def test_the_loader_must_be_a_bare_loader_image(self):
        engine = self.write("engine.exe", rs.pe_image())
        old = self.write("old.dat", b"the old installer's data\n" * 40)

        def installer(*options):
            out = os.path.join(self.d, "OLD%d.EXE" % len(os.listdir(self.d)))
            r = run("installer", *options, "--loader", rs.LOADER, "--engine", engine, "-o", out,
                    old, self.file + "=X.DAT", self.file + "=Y.DAT")
            self.assertEqual(r.returncode, 0, r.stderr)
            return out

        counted, countless = installer(), installer("--no-count")
        size = os.path.getsize(rs.LOADER)
        kexe = self.write("KEXE.EXE", rs.read(rs.LOADER) + rs.read(
            self.build_library(self.file + "=K.EXE")))
        appended = self.write("JUNK.EXE", rs.read(rs.LOADER) + b"appended junk\n" * 10)
        counted_text = self.write("COUNT.EXE", rs.pe_image(data_payload=b"0000000003\0"))
        text = self.write("README.TXT", b"not a program at all\n")
        cut = self.write("CUT.EXE", rs.read(rs.LOADER)[:size // 2])
        carried = "already carries a library of 4 members at offset {:,}, which the loader would " \
                  "extract instead of the new one; name the bare TARVEX.EXE".format(size)
        cases = [
            # (the loader, with --no-count or not, the words of the refusal)
            (counted, False, carried),
            (counted, True, carried),
            (countless, True, carried),
            (countless, False, carried),
            (kexe, True, "already carries a library at offset {:,} after its last section, which "
                         "the loader would pass over".format(size)),
            (appended, True, "140 bytes follow its last section at offset {:,}".format(size)),
            (counted_text, True, 'its count text "0000000003" gives a count of 3'),
            (text, True, 'not a loader: it is no Windows program (it does not begin with "MZ")'),
            (text, False, 'not a loader: it is no Windows program (it does not begin with "MZ")'),
            (cut, True, "not a loader: it is cut short"),
        ]
        for loader, no_count, words in cases:
            with self.subTest(loader=os.path.basename(loader), no_count=no_count):
                out = os.path.join(self.d, "NEW.EXE")
                r = run("installer", "--force", *(["--no-count"] if no_count else []), "--loader",
                        loader, "--engine", engine, "-o", out, self.file + "=NEW.DAT")
                self.assertEqual(r.returncode, 1, r.stderr)
                self.assertIn(os.path.basename(loader) + ": " + words, r.stderr)
                self.assertFalse(os.path.exists(out))
        # Bare loaders are built on. A signed one too: its signature would
        # not cover the library after it, so the installer takes the loader
        # without it, unsigned, to be signed when finished.
        key, cert = rs.make_certificate(self.d)
        signed = os.path.join(self.d, "SIGNED.EXE")
        rs.sign(key, cert, rs.LOADER, signed)
        for loader in (rs.LOADER, self.loader, signed):
            for no_count in (False, True):
                with self.subTest(loader=os.path.basename(loader), no_count=no_count):
                    out = os.path.join(self.d, "NEW.EXE")
                    r = run("installer", *(["--no-count"] if no_count else []), "--loader", loader,
                            "--engine", engine, "-o", out, self.file + "=NEW.DAT")
                    self.assertEqual(r.returncode, 0, r.stderr)
                    self.assertEqual(self.members(out), ["V32.EXE", "NEW.DAT"])
                    tested = run("test", out)
                    self.assertEqual(tested.returncode, 0, tested.stdout + tested.stderr)
                    self.assertEqual("the loader is signed" in r.stderr, loader == signed, r.stderr)
        # The same installer as from the unsigned loader, but for the
        # header's checksum, which signing set.
        from_signed = rs.read(out)
        r = run("installer", "--no-count", "--loader", rs.LOADER, "--engine", engine, "-o", out,
                self.file + "=NEW.DAT")
        self.assertEqual(r.returncode, 0, r.stderr)
        from_unsigned = rs.read(out)
        checksum_at = pe_reader.parse(from_unsigned).checksum_offset
        self.assertEqual(len(from_signed), len(from_unsigned))
        self.assertEqual([i for i in range(len(from_signed)) if from_signed[i] != from_unsigned[i]
                          and not checksum_at <= i < checksum_at + 4], [])

    def build_library(self, *inputs):
        red = os.path.join(self.d, "part%d.red" % len(os.listdir(self.d)))
        r = run("create", "-o", red, *inputs)
        self.assertEqual(r.returncode, 0, r.stderr)
        return red

    def test_the_engine_must_be_a_program_windows_can_start(self):
        cases = [
            (b"an engine that is only text\n", 'it is no Windows program (it does not begin with "MZ")'),
            (b"MZ" + bytes(100), "it is an MS-DOS program, not a Windows one"),
            (rs.pe_image(characteristics=0x2102), "it is a DLL, not a program"),
            (rs.pe_image(machine=0x8664), "it is a program for machine 0x8664, not for i386"),
            (rs.pe_image(magic=0x20B), "it is a 64-bit program (PE32+)"),
            (rs.pe_image(characteristics=0x0100), "it is not marked as an executable image"),
        ]
        for data, words in cases:
            with self.subTest(words=words):
                engine = self.write("engine.bin", data)
                for how in (["--engine", engine], [engine + "=V32.EXE"]):
                    r, out = self.build(*how, self.file)
                    self.assertEqual(r.returncode, 2, r.stderr)
                    self.assertIn('member 1 "V32.EXE" (%s): the loader cannot start it as the engine: %s'
                                  % (engine, words), r.stderr)
                    self.assertIn("(--force builds it anyway)", r.stderr)
                    self.assertFalse(os.path.exists(out))
                    r, out = self.build("--force", *how, self.file)
                    self.assertEqual(r.returncode, 0, r.stderr)
                    self.assertIn("warning: ", r.stderr)
                    self.assertIn(words, r.stderr)
        # A program whose MS-DOS stub is long puts its PE header far into the
        # file (the loader's own lies 7.7 KiB in): it is a program all the same.
        for stub_bytes in (4096, 65536):
            with self.subTest(stub_bytes=stub_bytes):
                long_stub = self.write("long_stub.exe", rs.pe_image(stub_bytes=stub_bytes))
                r, out = self.build("--engine", long_stub, self.file)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertNotIn("cannot start it", r.stderr)
        # The same program in a place where the loader starts no engine is a
        # plain member, which is not its business.
        r, out = self.build("--force", self.file + "=A.DAT", self.file + "=B.DAT", self.file + "=C.DAT",
                            engine + "=V32.EXE")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertNotIn("cannot start it", r.stderr)

    def test_a_member_named_as_the_sync_file_is_built_with_a_warning(self):
        engine = self.write("engine.exe", rs.pe_image())
        for name in ("mutex.sfx", "MUTEX.SFX"):
            with self.subTest(name=name):
                r, out = self.build("--engine", engine, self.file + "=" + name)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertIn('warning: member 2 "%s"' % name, r.stderr)
                self.assertIn("a second loader is not kept out", r.stderr)
                self.assertEqual(self.members(out), ["V32.EXE", name])
        r, out = self.build("--engine", engine, self.file)
        self.assertNotIn("warning", r.stderr)

    def test_engine_and_splash_are_packed_first_under_the_loader_s_names(self):
        engine = self.write("engine.exe", rs.pe_image())
        for bits, core in [(1, False), (4, False), (8, False), (24, False), (8, True)]:
            with self.subTest(bits=bits, core=core):
                splash = self.write("s%d.bmp" % bits, bmp(bits, core))
                r, out = self.build("--engine", engine, "--splash", splash, self.file)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(self.members(out), ["V32.EXE", "intro.bmp", "data.txt"])

    def test_redtool_names_the_loader_option_when_it_has_no_loader(self):
        bin_dir = os.path.join(self.d, "bin")
        os.mkdir(bin_dir)
        copy = os.path.join(bin_dir, "redtool")
        with open(copy, "wb") as f:
            f.write(rs.read(rs.REDTOOL))
        os.chmod(copy, 0o755)
        engine = self.write("engine.exe", rs.pe_image())
        out = os.path.join(self.d, "SETUP.EXE")
        r = subprocess.run([copy, "installer", "--engine", engine, "-o", out], capture_output=True,
                           text=True)
        self.assertEqual(r.returncode, 1, r.stderr)
        self.assertIn("no loader found", r.stderr)
        self.assertIn("--loader TARVEX.EXE", r.stderr)
        for loader, words in [(self.d, "it is a folder"), (os.path.join(self.d, "none"), "cannot open")]:
            r = run("installer", "--loader", loader, "--engine", engine, "-o", out)
            self.assertEqual(r.returncode, 1, r.stderr)
            self.assertEqual(len(r.stderr.splitlines()), 1, r.stderr)
            self.assertIn(words, r.stderr)
        self.assertFalse(os.path.exists(out))


class Output(Scratch):
    def test_a_failed_write_to_standard_output_is_exit_1_with_a_message(self):
        red = os.path.join(self.d, "OUT.RED")
        self.assertEqual(run("create", "-o", red, self.file).returncode, 0)
        for args in (["list", red], ["--help"], ["create", "--help"]):
            with self.subTest(args=args), open("/dev/full", "w") as full:
                r = rs.redtool(*args, stdout=full, stderr=subprocess.PIPE)
                self.assertEqual(r.returncode, 1, r.stderr)
                self.assertIn("standard output: cannot write: No space left on device", r.stderr)

    def test_a_fifo_as_input_is_refused_without_waiting_for_a_writer(self):
        fifo = os.path.join(self.d, "in.fifo")
        os.mkfifo(fifo)
        r = run("create", "-o", os.path.join(self.d, "OUT.RED"), fifo + "=IN.DAT")
        self.assertEqual(r.returncode, 1, r.stderr)
        self.assertIn("not a regular file (a FIFO)", r.stderr)


class Dates(Scratch):
    def build(self, tz, epoch=None, name="D.RED"):
        env = dict(UTF8, TZ=tz)
        env.pop("SOURCE_DATE_EPOCH", None)
        if epoch is not None:
            env["SOURCE_DATE_EPOCH"] = str(epoch)
        out = os.path.join(self.d, name)
        return run("create", "-o", out, self.file, self.old, env=env), out

    def setUp(self):
        super().setUp()
        self.old = self.write("old.txt", b"from before MS-DOS\n")
        os.utime(self.old, (0, 0))  # 1970: before 1980
        os.utime(self.file, (1700000000, 1700000000))  # 2023-11-14 22:13:20 UTC

    def test_source_date_epoch_makes_the_same_bytes_in_every_time_zone(self):
        (a, pa), (b, pb) = self.build("UTC", 1800000000, "A.RED"), self.build("Asia/Tokyo", 1800000000, "B.RED")
        self.assertEqual((a.returncode, b.returncode), (0, 0), a.stderr + b.stderr)
        self.assertEqual(rs.read(pa), rs.read(pb))
        listing = run("list", pa).stdout
        self.assertIn("2023-11-14  22:13:20", listing)  # the file's own time, in UTC
        # Without it, the packer's zone decides.
        (c, pc), (d, pd) = self.build("UTC", None, "C.RED"), self.build("Asia/Tokyo", None, "D.RED")
        self.assertNotEqual(rs.read(pc), rs.read(pd))

    def test_later_times_are_clamped_to_source_date_epoch_and_early_ones_warned_of(self):
        r, out = self.build("UTC", 1600000000)  # 2020-09-13 12:26:40 UTC
        self.assertEqual(r.returncode, 0, r.stderr)
        listing = run("list", out).stdout
        self.assertIn("2020-09-13  12:26:40", listing)
        self.assertIn("1980-01-01  00:00:00", listing)
        self.assertIn("warning: %s: its time lies outside the dates MS-DOS can hold" % self.old, r.stderr)

    def test_source_date_epoch_takes_decimal_digits_only(self):
        cases = [
            ("1700000000", "2023-11-14  22:13:20"),
            ("0001700000000", "2023-11-14  22:13:20"),
            ("", None),  # empty is unset: the file's own time, in local time
            (" 1700000000", "decimal digits only"),
            ("1700000000 ", "decimal digits only"),
            ("+5", "decimal digits only"),
            ("-5", "decimal digits only"),
            ("0x10", "decimal digits only"),
            ("1.5", "decimal digits only"),
            ("soon", "decimal digits only"),
            ("99999999999999999999999", "too large"),
        ]
        os.utime(self.file, (1800000000, 1800000000))
        for value, words in cases:
            with self.subTest(value=value):
                out = os.path.join(self.d, "X.RED")
                env = dict(UTF8, SOURCE_DATE_EPOCH=value, TZ="Asia/Tokyo")
                r = run("create", "-o", out, self.file, env=env)
                if words is None or words[0].isdigit():
                    self.assertEqual(r.returncode, 0, r.stderr)
                    listing = run("list", out).stdout
                    self.assertIn(words or "2027-01-15  17:00:00", listing)
                    os.remove(out)
                else:
                    self.assertEqual(r.returncode, 2, r.stderr)
                    self.assertIn('SOURCE_DATE_EPOCH: "%s"' % value, r.stderr)
                    self.assertIn(words, r.stderr)
                    self.assertFalse(os.path.exists(out))

    def test_a_clamp_that_source_date_epoch_causes_is_blamed_on_it(self):
        r, out = self.build("UTC", 0)
        self.assertEqual(r.returncode, 0, r.stderr)
        # data.txt is later than 1970-01-01 and takes the variable's time,
        # which lies before 1980: that warning names the variable. old.txt,
        # of 1970-01-01 itself, keeps its own time and its own warning.
        warnings = [line for line in r.stderr.splitlines() if "warning" in line]
        self.assertEqual(len(warnings), 2, r.stderr)
        self.assertIn("warning: %s: its time lies outside" % self.old, warnings[0])
        self.assertIn("SOURCE_DATE_EPOCH=0 lies outside the dates MS-DOS can hold", warnings[1])
        self.assertIn("the 1 member it dates is dated 1980-01-01 00:00:00", warnings[1])
        # A file older than the variable keeps its own time, and its own warning.
        r, out = self.build("UTC", 1600000000)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertNotIn("SOURCE_DATE_EPOCH", r.stderr)
        self.assertIn("warning: %s: its time lies outside" % self.old, r.stderr)


if __name__ == "__main__":
    unittest.main()
