"""Member names outside ASCII as a person meets them: read in the code page
the installer was made on (Windows-1252 unless --codepage says), shown and
written in the locale's encoding, chosen by the name as shown, and never able
to steer a terminal. Two different names never print the same."""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import redlib  # noqa: E402
import redtool_support as rs  # noqa: E402

UTF8, C, LATIN1 = "C.UTF-8", "C", rs.LATIN1_LOCALE

# Member names as Windows-1252 bytes, and what each locale shows of them:
# the character where the locale holds it, else \xNN for each byte; a byte
# that is no character of the code page is \xNN everywhere.
NAME_TABLE = [
    (b"caf\xe9.txt", {UTF8: "café.txt".encode(), C: b"caf\\xE9.txt", LATIN1: b"caf\xe9.txt"}),
    (b"TR\xe8SLO~1.TXT", {UTF8: "TRèSLO~1.TXT".encode(), C: b"TR\\xE8SLO~1.TXT",
                          LATIN1: b"TR\xe8SLO~1.TXT"}),
    (b"\x80URO.TXT", {UTF8: "€URO.TXT".encode(), C: b"\\x80URO.TXT", LATIN1: b"\\x80URO.TXT"}),
    (b"A\x81.TXT", {UTF8: b"A\\x81.TXT", C: b"A\\x81.TXT", LATIN1: b"A\\x81.TXT"}),
    (b"PLAIN.TXT", {UTF8: b"PLAIN.TXT", C: b"PLAIN.TXT", LATIN1: b"PLAIN.TXT"}),
]
UNICODE = {b"caf\xe9.txt": "café.txt", b"TR\xe8SLO~1.TXT": "TRèSLO~1.TXT",
           b"\x80URO.TXT": "€URO.TXT", b"A\x81.TXT": "A\ufffd.TXT", b"PLAIN.TXT": "PLAIN.TXT"}
# A name holding a backslash and the four characters "\x81": no plain file
# name (nothing extracts it), but listed as what it is, never as A\x81.TXT.
LITERAL = b"A\\x81.TXT"


def content(raw):
    return b"the member named " + raw + b"\n"


def listed_names(output):
    """The name column of a plain listing, as bytes."""
    return [line.split(b"  ")[0].rstrip(b" ") for line in output.splitlines()[2:-2]]


class NameTable(unittest.TestCase):
    """Each name of the table under C.UTF-8, C and ISO-8859-1: list, list
    --json, extract, choosing by name and pattern, and packing again."""

    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        members = b"".join(redlib.stored(raw, content(raw)) for raw, _ in NAME_TABLE)
        cls.red = os.path.join(cls.tmp.name, "NAMES.RED")
        with open(cls.red, "wb") as f:
            f.write(members)
        # Listed with the name that only looks like an escape.
        cls.listed = os.path.join(cls.tmp.name, "LISTED.RED")
        with open(cls.listed, "wb") as f:
            f.write(members + redlib.stored(LITERAL, b"literal"))
        cls.locales = {name: rs.locale_env(name) for name in (UTF8, C, LATIN1)}

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def folder(self):
        path = tempfile.mkdtemp(dir=self.tmp.name)
        self.addCleanup(shutil.rmtree, path)
        return path

    def test_list_shows_each_name_as_the_locale_holds_it_and_no_two_alike(self):
        for locale, env in self.locales.items():
            with self.subTest(locale=locale):
                r = rs.run_in(env, "list", self.listed)
                self.assertEqual(r.returncode, 0, r.stderr)
                expected = [shown[locale] for _, shown in NAME_TABLE] + [b"A\\\\x81.TXT"]
                self.assertEqual(listed_names(r.stdout), expected)
                self.assertEqual(len(set(expected)), len(expected))

    def test_json_carries_unicode_names_and_their_bytes_whatever_the_locale(self):
        for locale, env in self.locales.items():
            with self.subTest(locale=locale):
                r = rs.run_in(env, "list", "--json", self.listed)
                self.assertEqual(r.returncode, 0, r.stderr)
                members = json.loads(r.stdout.decode("utf-8"))["members"]
                for m, (raw, _) in zip(members, NAME_TABLE):
                    self.assertEqual(m["name"], UNICODE[raw])
                    self.assertEqual(m.get("name_bytes"), None if raw == b"PLAIN.TXT" else raw.hex().upper())
                self.assertEqual(members[-1]["name"], "A\\x81.TXT")
                self.assertNotIn("name_bytes", members[-1])

    def test_extract_writes_each_name_as_list_shows_it(self):
        for locale, env in self.locales.items():
            with self.subTest(locale=locale):
                out = self.folder()
                names = [shown[locale] for _, shown in NAME_TABLE]
                r = rs.run_in(env, "extract", "-d", out, self.red,
                              *[os.fsdecode(n) for n in names])
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(sorted(os.listdir(os.fsencode(out))), sorted(names))
                for raw, shown in NAME_TABLE:
                    self.assertEqual(rs.read(os.path.join(os.fsencode(out), shown[locale])), content(raw))
                    # Written with escapes: said so, with the name as written.
                    if b"\\x" in shown[locale]:
                        self.assertIn(b"written as " + shown[locale] + b"\n", r.stderr)

    def test_names_and_patterns_choose_members_in_the_locale_s_form(self):
        for locale, env in self.locales.items():
            for raw, shown in NAME_TABLE:
                first = len(shown[locale].decode()[0].encode()) if locale == UTF8 else 1
                for asked in (shown[locale], shown[locale].lower(), shown[locale][:first] + b"*",
                              b"?" + shown[locale][first:]):
                    with self.subTest(locale=locale, asked=asked):
                        r = rs.run_in(env, "extract", "-O", self.red, os.fsdecode(asked))
                        self.assertEqual(r.returncode, 0, r.stderr)
                        self.assertTrue(r.stdout.startswith(content(raw)), r.stdout)

    def test_packing_again_what_was_extracted_gives_the_same_names(self):
        for locale in (UTF8, LATIN1):
            with self.subTest(locale=locale):
                env = self.locales[locale]
                out = self.folder()
                names = [os.fsdecode(shown[locale]) for raw, shown in NAME_TABLE if b"\\x" not in shown[locale]]
                r = rs.run_in(env, "extract", "-d", out, self.red, *names)
                self.assertEqual(r.returncode, 0, r.stderr)
                again = os.path.join(out, "AGAIN.RED")
                r = rs.run_in(env, "create", "-o", again, out)
                self.assertEqual(r.returncode, 0, r.stderr)
                r = rs.run_in(env, "list", "--json", again)
                packed = {bytes.fromhex(m["name_bytes"]) if "name_bytes" in m else m["name"].encode()
                          for m in json.loads(r.stdout)["members"]}
                self.assertEqual(packed, {raw for raw, shown in NAME_TABLE if b"\\x" not in shown[locale]})

    def test_a_name_the_locale_cannot_hold_is_refused_by_create_with_its_escapes(self):
        src = self.folder()
        path = os.path.join(os.fsencode(src), "café.txt".encode())
        with open(path, "wb") as f:
            f.write(b"x")
        r = rs.run_in(self.locales[C], "create", "-o", os.path.join(src, "OUT.RED"), os.fsdecode(path))
        self.assertEqual(r.returncode, 2, r.stderr)
        self.assertIn(b'member name "caf\\xC3\\xA9.txt" refused', r.stderr)


class CodePages(unittest.TestCase):
    """Libraries made on a Cyrillic and on a Japanese Windows, read with
    --codepage under C.UTF-8."""

    CYRILLIC = b"\xcf\xd0\xc8\xc2\xc5\xd2.TXT"  # ПРИВЕТ.TXT in code page 1251
    # テスト.TXT in code page 932: every second byte of a double-byte character
    # is an ASCII letter here (e, X, g), which must neither show nor fold.
    JAPANESE = b"\x83e\x83X\x83g.TXT"

    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        cls.env = rs.locale_env(UTF8)
        cls.red = {}
        for page, raw in ((1251, cls.CYRILLIC), (932, cls.JAPANESE)):
            cls.red[page] = os.path.join(cls.tmp.name, "CP%d.RED" % page)
            with open(cls.red[page], "wb") as f:
                f.write(redlib.stored("ENGLISH.TXT", b"english") + redlib.stored(raw, content(raw)))

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def run_redtool(self, *args):
        return rs.run_in(self.env, *args)

    def test_list_and_json_read_names_in_the_code_page_given(self):
        cases = [
            (1251, None, "ÏÐÈÂÅÒ.TXT"),
            (1251, "1251", "ПРИВЕТ.TXT"),
            (932, None, "ƒeƒXƒg.TXT"),
            (932, "932", "テスト.TXT"),
        ]
        for page, given, shown in cases:
            with self.subTest(page=page, given=given):
                option = ["--codepage", given] if given else []
                r = self.run_redtool("list", *option, self.red[page])
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(listed_names(r.stdout)[1].decode(), shown)
                r = self.run_redtool("list", "--json", *option, self.red[page])
                member = json.loads(r.stdout)["members"][1]
                self.assertEqual(member["name"], shown)
                self.assertEqual(bytes.fromhex(member["name_bytes"]), self.JAPANESE if page == 932 else self.CYRILLIC)

    def test_extract_writes_and_chooses_names_of_the_code_page(self):
        cases = [
            (1251, "ПРИВЕТ.TXT", "ПРИВЕТ.txt", "ПРИВЕТ.TXT"),
            (1251, "П*", "ПРИВЕТ.TXT", "ПРИВЕТ.TXT"),
            (932, "テスト.txt", "テスト.TXT", "テスト.TXT"),
            (932, "テ?ト.*", "テスト.TXT", "テスト.TXT"),
        ]
        for page, asked, also, written in cases:
            with self.subTest(page=page, asked=asked):
                out = tempfile.mkdtemp(dir=self.tmp.name)
                r = self.run_redtool("extract", "--codepage", str(page), "-d", out, self.red[page], asked, also)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(os.listdir(out), [written])
                shutil.rmtree(out)

    def test_only_ascii_letters_match_without_regard_to_case(self):
        # The loader folds ASCII letters only: small Cyrillic letters are
        # other names.
        r = self.run_redtool("extract", "--codepage", "1251", "-O", self.red[1251], "привет.TXT")
        self.assertEqual(r.returncode, 11, r.stderr)
        self.assertIn('no member named "привет.TXT"'.encode(), r.stderr)

    def test_test_names_members_in_the_code_page(self):
        path = os.path.join(self.tmp.name, "TWICE.RED")
        with open(path, "wb") as f:
            f.write(redlib.stored(self.JAPANESE, b"one") + redlib.stored(self.JAPANESE[:-3] + b"txt", b"two"))
        r = self.run_redtool("test", "--codepage", "932", path)
        self.assertEqual(r.returncode, 1, r.stderr)
        self.assertIn('member 2 "テスト.txt"'.encode(), r.stderr)
        self.assertIn('same file as member 1 "テスト.TXT"'.encode(), r.stderr)

    def test_a_code_page_windows_never_used_for_names_is_a_usage_error(self):
        for page in ("437", "65001", "12x", ""):
            with self.subTest(page=page):
                r = self.run_redtool("list", "--codepage", page, self.red[932])
                self.assertEqual(r.returncode, 2, r.stderr)
                self.assertIn(b"--codepage needs", r.stderr)


class CodePageHint(CodePages):
    """Names of another code page read in Windows-1252 bring a hint that
    names the code pages they read plainly in, and --codepage."""

    def test_names_that_look_garbled_bring_a_hint_naming_the_code_page(self):
        for page in (932, 1251):
            for args in (["list"], ["list", "--json"], ["test"], ["extract", "-O"]):
                with self.subTest(page=page, command=args):
                    r = self.run_redtool(*args, self.red[page])
                    self.assertEqual(r.returncode, 0, r.stderr)
                    hint = [line for line in r.stderr.splitlines() if b"hint:" in line]
                    self.assertEqual(len(hint), 1, r.stderr)
                    self.assertIn(str(page).encode(), hint[0])
                    self.assertIn(b"--codepage", hint[0])
                    # Read in the right code page, or with -q: no hint.
                    for again in (["--codepage", str(page)], ["-q"]):
                        r = self.run_redtool(*args, *again, self.red[page])
                        self.assertNotIn(b"hint:", r.stderr)

    def test_names_that_read_well_bring_no_hint(self):
        path = os.path.join(self.tmp.name, "WESTERN.RED")
        with open(path, "wb") as f:
            f.write(redlib.stored(b"caf\xe9.txt", b"1") + redlib.stored(b"Stra\xdfe.txt", b"2") +
                    redlib.stored(b"Prod\xae.txt", b"3"))
        for args in (["list"], ["test"]):
            r = self.run_redtool(*args, path)
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertNotIn(b"hint:", r.stderr)


class PackingCodePages(unittest.TestCase):
    """create and installer write names in the ANSI code page --codepage
    names, and refuse, naming them, characters it cannot hold."""

    NAMES = [(1250, "Łódź.txt"), (1251, "привет.txt"), (1252, "Café.txt"), (932, "日本.txt"),
             (936, "中文.txt"), (949, "한국.txt"), (950, "中文.txt")]

    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.env = rs.locale_env(UTF8)

    def tearDown(self):
        self.tmp.cleanup()

    def source(self, name):
        folder = tempfile.mkdtemp(dir=self.tmp.name)
        path = os.path.join(folder, name)
        with open(path, "wb") as f:
            f.write(name.encode())
        return path

    def test_each_code_page_packs_its_names_and_reads_them_back(self):
        for page, name in self.NAMES:
            for command in ("create", "installer"):
                with self.subTest(page=page, command=command):
                    out = os.path.join(self.tmp.name, "OUT%d.%s" % (page, command))
                    extra = ["--loader", rs.LOADER, "--force"] if command == "installer" else []
                    r = rs.run_in(self.env, command, *extra, "--codepage", str(page), "-q", "-o", out,
                                  self.source(name))
                    self.assertEqual(r.returncode, 0, r.stderr)
                    r = rs.run_in(self.env, "list", "--json", "--codepage", str(page), out)
                    member = json.loads(r.stdout)["members"][-1]
                    self.assertEqual(member["name"], name)
                    self.assertEqual(bytes.fromhex(member["name_bytes"]), name.encode("cp%d" % page))

    def test_a_name_the_code_page_cannot_hold_is_refused_naming_its_characters(self):
        cases = [(None, "Łódź.txt", "Windows-1252", "Ł ź"), ("1251", "日本.txt", "code page 1251", "日 本"),
                 ("932", "Łódź.txt", "code page 932", "Ł ó ź")]
        for page, name, called, characters in cases:
            with self.subTest(page=page, name=name):
                out = os.path.join(self.tmp.name, "REFUSED.RED")
                option = ["--codepage", page] if page else []
                r = rs.run_in(self.env, "create", *option, "-o", out, self.source(name))
                self.assertEqual(r.returncode, 2, r.stderr)
                message = r.stderr.decode()
                self.assertIn('member name "%s" refused' % name, message)
                self.assertIn("%s cannot hold: %s" % (called, characters), message)
                self.assertIn("--codepage", message)
                self.assertFalse(os.path.exists(out))

    def test_a_long_name_of_a_double_byte_code_page_is_not_cut_into_a_short_one(self):
        out = os.path.join(self.tmp.name, "LONG.RED")
        r = rs.run_in(self.env, "create", "--codepage", "932", "-o", out, self.source("日本語のファイル.txt"))
        self.assertEqual(r.returncode, 2, r.stderr)
        self.assertIn("without splitting its characters", r.stderr.decode())
        self.assertIn("PATH=NAME", r.stderr.decode())

    def test_a_code_page_windows_never_used_for_names_is_a_usage_error(self):
        r = rs.run_in(self.env, "create", "--codepage", "437", "-o", os.path.join(self.tmp.name, "X.RED"),
                      self.source("a.txt"))
        self.assertEqual(r.returncode, 2, r.stderr)
        self.assertIn(b"--codepage needs", r.stderr)


class ControlCharacters(unittest.TestCase):
    """Names that hold ESC, SOH, DEL and line breaks reach the terminal
    escaped, through every command that prints a name."""

    NAMES = [b"\x1b[2J.TXT", b"A\x01B.TXT", b"DEL\x7f.TXT", b"NEW\nLINE.TX"]
    SHOWN = [b"\\x1B[2J.TXT", b"A\\x01B.TXT", b"DEL\\x7F.TXT", b"NEW\\x0ALINE.TX"]

    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        cls.env = rs.locale_env(UTF8)
        cls.red = os.path.join(cls.tmp.name, "CONTROL.RED")
        with open(cls.red, "wb") as f:
            f.write(redlib.stored("PLAIN.TXT", b"plain") +
                    b"".join(redlib.stored(n, b"x") for n in cls.NAMES))

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def check(self, r, shown, code):
        output = r.stdout + r.stderr
        self.assertEqual(r.returncode, code, r.stderr)
        self.assertTrue(rs.terminal_safe(output), output)
        for s in shown:
            self.assertIn(s, output)

    def test_every_reading_command_escapes_them(self):
        out = os.path.join(self.tmp.name, "out")
        cases = [
            (["list", self.red], self.SHOWN, 0),
            (["list", "--checksums", self.red], self.SHOWN, 0),
            (["list", "--json", self.red], [b"\\u001b[2J.TXT", b"DEL\\u007f.TXT", b"NEW\\nLINE"], 0),
            (["test", self.red], self.SHOWN, 1),  # the loader stops at such names
            (["test", "-v", self.red], [b'"PLAIN.TXT" (record at offset 0): good'] + self.SHOWN, 1),
            (["extract", "-d", out, self.red], [self.SHOWN[0]], 1),
            (["extract", "-d", out, self.red, "*DEL*"], [self.SHOWN[2]], 1),
            (["extract", "-O", "-v", self.red, "PLAIN.TXT", "NONE\x1b"], [b'"NONE\\x1B"'], 11),
            (["extract", "--keep-going", "-d", out, self.red, "PLAIN.TXT"], [], 0),
        ]
        for args, shown, code in cases:
            with self.subTest(args=args):
                self.check(rs.run_in(self.env, *args), shown, code)
        self.assertEqual(os.listdir(out), ["PLAIN.TXT"])

    def test_packing_names_them_escaped_in_its_refusals(self):
        src = tempfile.mkdtemp(dir=self.tmp.name)
        for name in (b"\x1b]0;title\x07", b"tab\tname"):
            with open(os.path.join(os.fsencode(src), name), "wb") as f:
                f.write(b"x")
        given = os.path.join(src, "plain.txt")
        with open(given, "wb") as f:
            f.write(b"y")
        cases = [
            (["create", "-o", os.path.join(src, "A.RED"), src],
             [b"\\x1B]0;title\\x07", b"tab\\x09name"]),
            (["create", "-o", os.path.join(src, "B.RED"), given + "=BAD\x1b.TXT"], [b'"BAD\\x1B.TXT"']),
            (["create", "-o", os.path.join(src, "C.RED"), given + "\x1b[1m=GOOD.TXT"], [b"plain.txt\\x1B[1m"]),
            (["installer", "--loader", rs.LOADER, "-o", os.path.join(src, "D.EXE"), "--engine",
              given, given + "=VELMOTOR.EXE", given + "=BAD\x7f.TXT"], [b"BAD\\x7F.TXT"]),
        ]
        for args, shown in cases:
            with self.subTest(args=args):
                r = rs.run_in(self.env, *args)
                self.assertIn(r.returncode, (1, 2), r.stderr)
                self.assertTrue(rs.terminal_safe(r.stdout + r.stderr), r.stderr)
                for s in shown:
                    self.assertIn(s, r.stderr)

    def test_a_file_name_given_on_the_command_line_is_escaped_too(self):
        path = os.path.join(self.tmp.name, "COPY\x1b[2J.RED")
        shutil.copyfile(self.red, path)
        for args in (["list", path + ".missing"], ["test", path], ["frob\x1b[2J"]):
            with self.subTest(args=args):
                r = rs.run_in(self.env, *args)
                self.assertNotEqual(r.returncode, 0)
                self.assertTrue(rs.terminal_safe(r.stdout + r.stderr), r.stderr)
                self.assertIn(b"\\x1B[2J", r.stderr)


if __name__ == "__main__":
    unittest.main()
