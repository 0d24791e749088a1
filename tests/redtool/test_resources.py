"""Installers that carry their product's icon, version information and
manifest, read back with an independent PE reader (Debian's python3-pefile):
the icon groups hold the .ico's images, the version resource holds what was
given, the manifest is there only when asked; the loader image keeps what the
loader needs (stub, export, imports, count text, alignment, image size,
checksum, relocations); redtool lists and tests what it wrote, refuses what
it cannot write, and finds a malformed resource section."""
import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import icons  # noqa: E402
import redlib  # noqa: E402
import redtool_support as rs  # noqa: E402
from independent_pe import pefile  # noqa: E402

UTF8 = rs.UTF8
RT_ICON = 3
RT_GROUP_ICON = 14
RT_VERSION = 16
RT_MANIFEST = 24
COUNT_TEXT = b"0123456789\0"

# Every key with a value; the versions in short and long form.
VERSION_INFO = {
    "CompanyName": "Tarvex Fabrik GmbH",
    "FileDescription": "Setup of the demo product",
    "FileVersion": "1.2.3.4",
    "InternalName": "demo-setup",
    "LegalCopyright": "\u00a9 1996 Tarvex",
    "OriginalFilename": "SETUP.EXE",
    "ProductName": "Demo",
    "ProductVersion": "2.5",
    "Comments": "Gr\u00fc\u00dfe, 100 %",
}


def run(*args):
    return rs.redtool(*args, env=UTF8)


def resources(pe):
    """{(type, name): [(language, bytes), ...]} of the file, names as str or int."""
    found = {}
    for t in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        type_key = str(t.name) if t.name is not None else t.id
        for n in t.directory.entries:
            name_key = str(n.name) if n.name is not None else n.id
            for lang in n.directory.entries:
                data = pe.get_data(lang.data.struct.OffsetToData, lang.data.struct.Size)
                found.setdefault((type_key, name_key), []).append((lang.id, data))
    return found


def group_images(found, group):
    """The images an icon group names, in its order."""
    (language, data), = found[(RT_GROUP_ICON, group)]
    return [found[(RT_ICON, entry[7])][0][1] for entry in icons.group_entries(data)]


def version_strings(pe):
    """{key: value} of the version resource's string table, and its table key."""
    for info in pe.FileInfo[0]:
        if info.Key == b"StringFileInfo":
            table = info.StringTable[0]
            return ({k.decode(): v.decode() for k, v in table.entries.items()},
                    table.LangID.decode().upper())
    return {}, None


@unittest.skipIf(pefile is None, "python3-pefile is not installed (scripts/bootstrap)")
class InstallerResources(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not os.path.exists(rs.LOADER):
            raise unittest.SkipTest("no TARVEX.EXE built")
        cls.tmp = tempfile.TemporaryDirectory()
        cls.loader = rs.read(rs.LOADER)
        cls.loader_pe = pefile.PE(data=cls.loader)
        cls.loader_resources = resources(cls.loader_pe)
        # Every size and depth: the 16- and 256-colour images Windows 95 shows,
        # deeper ones for later systems, a PNG for Vista's large icons.
        cls.images = [icons.bitmap(32, 32, 4, seed=1), icons.bitmap(32, 32, 8, seed=2),
                      icons.bitmap(16, 16, 8, seed=3), icons.bitmap(48, 48, 32, seed=4),
                      icons.png(256, 256)]
        cls.ico = cls.file("product.ico", icons.ico(cls.images))
        cls.uninstall_images = [icons.bitmap(32, 32, 4, seed=9)]
        cls.uninstall_ico = cls.file("remove.ico", icons.ico(cls.uninstall_images))
        cls.member = cls.file("DATA.TXT", b"the product's data\n" * 500)

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    @classmethod
    def file(cls, name, data):
        path = os.path.join(cls.tmp.name, name)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def build(self, name, *options, expect=0):
        out = os.path.join(self.tmp.name, name)
        r = run("installer", "--force", "--loader", rs.LOADER, *options, "-o", out, self.member)
        self.assertEqual(r.returncode, expect, r.stderr)
        return out

    def version_options(self, info=VERSION_INFO):
        return [a for k, v in info.items() for a in ("--version-info", "%s=%s" % (k, v))]

    def full(self, name="full.exe", *more):
        return self.build(name, "--icon", self.ico, "--uninstall-icon", self.uninstall_ico,
                          *self.version_options(), "--manifest", "requireAdministrator", *more)

    # ---- What the resources hold ------------------------------------------

    def test_the_icon_groups_hold_the_images_of_the_ico_files(self):
        pe = pefile.PE(self.full())
        found = resources(pe)
        self.assertEqual(group_images(found, "INSTALLICON"), self.images)
        self.assertEqual(group_images(found, "UNINSTALLICON"), self.uninstall_images)
        (_, group), = found[(RT_GROUP_ICON, "INSTALLICON")]
        sides = [(w or 256, h or 256, colours, planes, bits, size)
                 for w, h, colours, _, planes, bits, size, _ in icons.group_entries(group)]
        self.assertEqual(sides, [(32, 32, 16, 1, 4, len(self.images[0])),
                                 (32, 32, 0, 1, 8, len(self.images[1])),
                                 (16, 16, 0, 1, 8, len(self.images[2])),
                                 (48, 48, 0, 1, 32, len(self.images[3])),
                                 (256, 256, 0, 1, 32, len(self.images[4]))])
        # The loader's own images are gone, and no id is named twice.
        icon_ids = [name for kind, name in found if kind == RT_ICON]
        self.assertEqual(len(icon_ids), len(self.images) + len(self.uninstall_images))
        for old in self.loader_resources:
            if old[0] == RT_ICON:
                self.assertNotIn(self.loader_resources[old][0][1],
                                 [found[(RT_ICON, i)][0][1] for i in icon_ids])

    def test_one_group_replaced_leaves_the_other_as_the_loader_has_it(self):
        for option, replaced, kept in (("--icon", "INSTALLICON", "UNINSTALLICON"),
                                       ("--uninstall-icon", "UNINSTALLICON", "INSTALLICON")):
            with self.subTest(option=option):
                found = resources(pefile.PE(self.build("one.exe", option, self.ico)))
                self.assertEqual(group_images(found, replaced), self.images)
                self.assertEqual(group_images(found, kept),
                                 group_images(self.loader_resources, kept))
                self.assertEqual(sorted(str(n) for k, n in found if k == RT_GROUP_ICON),
                                 ["INSTALLICON", "UNINSTALLICON"])

    def test_the_version_resource_holds_what_was_given(self):
        pe = pefile.PE(self.full())
        fixed = pe.VS_FIXEDFILEINFO[0]
        self.assertEqual(fixed.Signature, 0xFEEF04BD)
        self.assertEqual((fixed.FileVersionMS, fixed.FileVersionLS), (0x00010002, 0x00030004))
        self.assertEqual((fixed.ProductVersionMS, fixed.ProductVersionLS), (0x00020005, 0))
        self.assertEqual((fixed.FileOS, fixed.FileType), (4, 1))
        strings, table = version_strings(pe)
        self.assertEqual(strings, VERSION_INFO)
        self.assertEqual(table, "040904E4")
        var = [info for info in pe.FileInfo[0] if info.Key == b"VarFileInfo"][0]
        self.assertEqual(var.Var[0].entry, {b"Translation": "0x0409 0x04e4"})
        (language, _), = resources(pe)[(RT_VERSION, 1)]
        self.assertEqual(language, 0x0409)

    def test_version_lang_sets_the_table_the_translation_and_the_resource_language(self):
        pe = pefile.PE(self.build("german.exe", "--version-lang", "0x0407,1252",
                                  "--version-info", "ProductName=Gr\u00fc\u00dfe"))
        strings, table = version_strings(pe)
        self.assertEqual((strings, table), ({"ProductName": "Gr\u00fc\u00dfe"}, "040704E4"))
        (language, _), = resources(pe)[(RT_VERSION, 1)]
        self.assertEqual(language, 0x0407)
        fixed = pe.VS_FIXEDFILEINFO[0]
        self.assertEqual((fixed.FileVersionMS, fixed.ProductVersionMS), (0, 0))

    def test_the_manifest_asks_for_the_level_and_only_when_asked(self):
        for level in ("asInvoker", "highestAvailable", "requireAdministrator"):
            with self.subTest(level=level):
                found = resources(pefile.PE(self.build("m.exe", "--manifest", level)))
                (language, xml), = found[(RT_MANIFEST, 1)]
                self.assertIn(b'<requestedExecutionLevel level="%s" uiAccess="false"/>'
                              % level.encode(), xml)
                self.assertNotIn(b"supportedOS", xml)
                self.assertNotIn((RT_VERSION, 1), found)
        for name, options in (("plain.exe", []), ("icon.exe", ["--icon", self.ico]),
                              ("version.exe", ["--version-info", "ProductName=X"])):
            with self.subTest(options=options):
                found = resources(pefile.PE(self.build(name, *options)))
                self.assertNotIn((RT_MANIFEST, 1), found)
                self.assertEqual((RT_VERSION, 1) in found, name == "version.exe")

    def test_without_options_the_loader_image_is_the_loader_as_built(self):
        image = rs.read(self.build("plain.exe"))
        self.assertEqual(rs.checksum_as_in(image[:len(self.loader)], self.loader),
                         self.loader.replace(COUNT_TEXT, b"0000000001\0"))

    # ---- What the loader needs -----------------------------------------------

    def check_loader_image(self, path):
        """The checks the bare loader passes, on the installer's loader image."""
        data = rs.read(path)
        pe = pefile.PE(data=data)
        self.assertEqual(pe.get_warnings(), [])
        loader_pe = self.loader_pe
        # The MS-DOS program in front, the PE header after it.
        self.assertEqual(data[:loader_pe.DOS_HEADER.e_lfanew], self.loader[:loader_pe.DOS_HEADER.e_lfanew])
        # Checksum of the whole file, library included.
        self.assertTrue(pe.verify_checksum(), "checksum")
        # The export and the imports as the loader has them.
        self.assertEqual([(e.name, e.address) for e in pe.DIRECTORY_ENTRY_EXPORT.symbols],
                         [(e.name, e.address) for e in loader_pe.DIRECTORY_ENTRY_EXPORT.symbols])
        self.assertEqual([(d.dll, [i.name for i in d.imports]) for d in pe.DIRECTORY_ENTRY_IMPORT],
                         [(d.dll, [i.name for i in d.imports])
                          for d in loader_pe.DIRECTORY_ENTRY_IMPORT])
        # The count text once in writable data, with the count written.
        writable = [s for s in pe.sections if s.Characteristics & 0x80000040 == 0x80000040]
        runs = [s.get_data().count(b"0000000001\0") for s in writable]
        self.assertEqual(sum(runs), 1)
        # Sections aligned and contiguous, the image size their end, the
        # library right after the image.
        opt = pe.OPTIONAL_HEADER
        address = pe.sections[0].VirtualAddress
        for s in pe.sections:
            self.assertEqual(s.PointerToRawData % opt.FileAlignment, 0, s.Name)
            self.assertEqual(s.SizeOfRawData % opt.FileAlignment, 0, s.Name)
            self.assertEqual(s.VirtualAddress, address, s.Name)
            address += -(-(s.Misc_VirtualSize or s.SizeOfRawData) // opt.SectionAlignment) * opt.SectionAlignment
        self.assertEqual(opt.SizeOfImage, address)
        last = pe.sections[-1]
        self.assertEqual(data[last.PointerToRawData + last.SizeOfRawData:][:4], b"RR\x01\x29")
        # Everything before the resources as the loader has it, the
        # relocations unchanged wherever they now lie.
        for ours, theirs in zip(pe.sections, loader_pe.sections):
            self.assertEqual(ours.Name, theirs.Name)
            if ours.Name.rstrip(b"\0") != b".rsrc":
                expected = theirs.get_data().replace(COUNT_TEXT, b"0000000001\0")
                self.assertEqual(ours.get_data()[:theirs.Misc_VirtualSize],
                                 expected[:theirs.Misc_VirtualSize], ours.Name)
        relocation = pe.OPTIONAL_HEADER.DATA_DIRECTORY[5]
        self.assertEqual(relocation.VirtualAddress, pe.sections[-1].VirtualAddress)
        self.assertEqual([(b.struct.VirtualAddress, [e.rva for e in b.entries])
                          for b in pe.DIRECTORY_ENTRY_BASERELOC],
                         [(b.struct.VirtualAddress, [e.rva for e in b.entries])
                          for b in loader_pe.DIRECTORY_ENTRY_BASERELOC])
        r = run("test", path)
        self.assertEqual(r.returncode, 0, r.stderr)
        return pe

    def test_the_loader_image_keeps_what_the_loader_needs(self):
        for name, options in (("plain.exe", ()), ("manifest.exe", ("--manifest", "asInvoker"))):
            with self.subTest(options=options):
                self.check_loader_image(self.build(name, *options))
        pe = self.check_loader_image(self.full())
        rsrc = [s for s in pe.sections if s.Name.rstrip(b"\0") == b".rsrc"][0]
        self.assertFalse(rsrc.Characteristics & 0x80000000, "the rebuilt resources are read-only")

    def test_a_resource_section_that_grows_by_pages_moves_the_relocations(self):
        large = icons.ico([icons.bitmap(32, 32, 8, seed=5), icons.bitmap(256, 256, 32, seed=6)])
        pe = self.check_loader_image(self.build("large.exe", "--icon", self.file("large.ico", large)))
        before = [s.VirtualAddress for s in self.loader_pe.sections]
        after = [s.VirtualAddress for s in pe.sections]
        self.assertEqual(after[:-1], before[:-1])
        self.assertGreaterEqual(after[-1] - before[-1], 256 * 256 * 4)

    def test_a_signed_installer_with_a_face_verifies_and_tests_good(self):
        if not all(shutil.which(t) for t in ("osslsigncode", "openssl")):
            self.skipTest("osslsigncode and openssl are needed")
        key, cert = rs.make_certificate(self.tmp.name)
        signed = os.path.join(self.tmp.name, "signed.exe")
        rs.sign(key, cert, self.full(), signed)
        verified = subprocess.run(["osslsigncode", "verify", "-CAfile", cert, "-in", signed],
                                  capture_output=True, text=True)
        self.assertEqual(verified.returncode, 0, verified.stdout + verified.stderr)
        r = run("test", signed)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn("signed: an Authenticode certificate table", r.stdout)
        self.assertEqual(version_strings(pefile.PE(signed))[0], VERSION_INFO)
        # A signed loader is rebuilt from its image, without the signature.
        signed_loader = os.path.join(self.tmp.name, "signed-loader.exe")
        rs.sign(key, cert, rs.LOADER, signed_loader)
        out = os.path.join(self.tmp.name, "from-signed.exe")
        r = run("installer", "--force", "--loader", signed_loader, "--icon", self.ico, "-o", out,
                self.member)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn("the loader is signed", r.stderr)
        pe = self.check_loader_image(out)
        self.assertEqual(pe.OPTIONAL_HEADER.DATA_DIRECTORY[4].VirtualAddress, 0)
        self.assertEqual(group_images(resources(pe), "INSTALLICON"), self.images)

    # ---- list --json ---------------------------------------------------------

    def test_list_json_reports_the_icon_sizes_the_version_and_the_manifest(self):
        r = run("list", "--json", self.full())
        self.assertEqual(r.returncode, 0, r.stderr)
        doc = json.loads(r.stdout)["resources"]
        groups = {g["group"]: g["images"] for g in doc["icons"]}
        self.assertEqual([(i["width"], i["height"], i["bits"], i["png"]) for i in groups["INSTALLICON"]],
                         [(32, 32, 4, False), (32, 32, 8, False), (16, 16, 8, False),
                          (48, 48, 32, False), (256, 256, 32, True)])
        self.assertEqual([i["bytes"] for i in groups["UNINSTALLICON"]], [744])
        self.assertEqual(doc["version_info"], {
            "language": "0x0409", "code_page": 1252, "file_version": "1.2.3.4",
            "product_version": "2.5.0.0", "strings": VERSION_INFO})
        self.assertEqual(doc["manifest"], {"execution_level": "requireAdministrator"})

    def test_list_json_of_the_plain_loader_and_of_a_library(self):
        doc = json.loads(run("list", "--json", self.build("plain.exe")).stdout)["resources"]
        self.assertEqual([(g["group"], [(i["width"], i["colours"], i["bits"]) for i in g["images"]])
                          for g in doc["icons"]],
                         [("INSTALLICON", [(32, 16, 4)]), ("UNINSTALLICON", [(32, 16, 4)])])
        self.assertIsNone(doc["version_info"])
        self.assertIsNone(doc["manifest"])
        library = os.path.join(self.tmp.name, "lib.red")
        self.assertEqual(run("create", "-o", library, self.member).returncode, 0)
        self.assertIsNone(json.loads(run("list", "--json", library).stdout)["resources"])

    # ---- Refusals ------------------------------------------------------------

    def refused(self, options, code, words, force=False):
        out = os.path.join(self.tmp.name, "refused.exe")
        r = run("installer", *(["--force"] if force else []), "--loader", rs.LOADER, *options,
                "-o", out, self.member)
        self.assertEqual(r.returncode, code, r.stderr)
        for w in words:
            self.assertIn(w, r.stderr)
        self.assertFalse(os.path.exists(out))

    def test_an_icon_windows_95_cannot_show_is_refused_and_forced_with_a_warning(self):
        deep = self.file("deep.ico", icons.ico([icons.bitmap(32, 32, 32, seed=1), icons.png(256, 256),
                                                icons.bitmap(16, 16, 4, seed=2)]))
        self.refused(["--icon", deep], 2, ["deep.ico", "holds no image that Windows 95 shows",
                                           "32x32, 32 bits; 256x256, 32 bits (PNG); 16x16, 16 colours",
                                           "--force"])
        out = os.path.join(self.tmp.name, "forced.exe")
        r = run("installer", "--force", "--loader", rs.LOADER, "--icon", deep, "-o", out, self.member)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn("warning: %s: the icon file of --icon holds no image that Windows 95 shows" % deep,
                      r.stderr)
        self.assertEqual(len(group_images(resources(pefile.PE(out)), "INSTALLICON")), 3)

    def test_files_that_are_no_valid_icon_are_refused_even_with_force(self):
        cursor = bytearray(icons.ico([icons.bitmap(32, 32, 4)]))
        cursor[2] = 2
        cases = (("bitmap.ico", b"BM" + bytes(60), "no valid .ico file: not an icon file"),
                 ("cursor.ico", bytes(cursor), "a cursor file"),
                 ("cut.ico", icons.ico([icons.bitmap(32, 32, 4)])[:-10], "does not lie within"))
        for name, data, words in cases:
            with self.subTest(name=name):
                self.refused(["--uninstall-icon", self.file(name, data)], 2,
                             [name, "--uninstall-icon", words], force=True)
        self.refused(["--icon", os.path.join(self.tmp.name, "missing.ico")], 1,
                     ["missing.ico", "cannot be read", "No such file"])
        self.refused(["--icon", self.tmp.name], 2, ["a folder, not a file"])

    def test_version_settings_that_cannot_be_written_are_usage_faults(self):
        cases = ((["--version-info", "Product=X"], "no such key \"Product\""),
                 (["--version-info", "FileVersion=1.2.x"], "one to four numbers"),
                 (["--version-info", "ProductName=\u65e5\u672c"], "code page 1252 cannot hold"),
                 (["--version-info", "ProductName=X", "--version-lang", "english"], "LANG,CODEPAGE"),
                 (["--version-lang", "1033,1252"], "give --version-info too"),
                 (["--manifest", "admin"], "asInvoker, highestAvailable or requireAdministrator"))
        for options, words in cases:
            with self.subTest(options=options):
                self.refused(options, 2, [words])

    def test_resources_that_hold_a_member_record_are_refused_even_with_force(self):
        # The loader searches its whole file from the front for a valid member
        # record. One in an icon's pixels would be the library it extracts, and
        # one of K.EXE would send its search past the installer's library.
        cases = (("FAKE.TXT", 0, "at offset"), ("K.EXE", 100000, "sends its search past"))
        for name, stored, words in cases:
            with self.subTest(name=name):
                image = bytearray(icons.bitmap(32, 32, 4, seed=7))
                record = redlib.record(name, stored, stored)
                image[200:200 + len(record)] = record
                trap = self.file("trap.ico", icons.ico([bytes(image)]))
                self.refused(["--icon", trap], 2, ["--icon", "a member record", words], force=True)

    def test_a_loader_without_resources_of_its_own_is_refused(self):
        bare = self.file("bare.exe", rs.pe_image())
        out = os.path.join(self.tmp.name, "bare-setup.exe")
        r = run("installer", "--force", "--loader", bare, "--manifest", "asInvoker", "-o", out,
                self.member)
        self.assertEqual(r.returncode, 1, r.stderr)
        self.assertIn("bare.exe: cannot rebuild the loader's resources: it has no resource section",
                      r.stderr)
        self.assertFalse(os.path.exists(out))

    # ---- test finds a malformed resource section -------------------------------

    def damaged(self, name, damage):
        image = bytearray(rs.read(self.full()))
        pe = pefile.PE(data=bytes(image))
        rsrc = [s for s in pe.sections if s.Name.rstrip(b"\0") == b".rsrc"][0]
        damage(image, rsrc.PointerToRawData, pe)
        path = self.file(name, bytes(image))
        r = run("test", path)
        self.assertEqual(r.returncode, 1, r.stdout)
        return r.stderr

    def test_test_finds_a_malformed_resource_tree(self):
        def loop(image, at, pe):
            struct.pack_into("<I", image, at + 16 + 4, 0x80000000)  # the first type's directory: the root
        self.assertIn("resource section: the directory of", self.damaged("loop.exe", loop))
        self.assertIn("reached a second time", self.damaged("loop.exe", loop))

        def outside(image, at, pe):
            struct.pack_into("<H", image, at + 14, 0x7FFF)  # the root counts more entries than fit
        self.assertIn("resource section: the root directory runs past the section's end",
                      self.damaged("outside.exe", outside))

        def missing_image(image, at, pe):
            (_, group), = resources(pe)[(RT_GROUP_ICON, "UNINSTALLICON")]
            where = bytes(image).index(group, at)
            struct.pack_into("<H", image, where + 6 + 12, 999)
        self.assertIn("the icon group UNINSTALLICON names icon image 999, which the file lacks",
                      self.damaged("missing.exe", missing_image))

        def version(image, at, pe):
            (_, data), = resources(pe)[(RT_VERSION, 1)]
            where = bytes(image).index(data, at)
            struct.pack_into("<H", image, where + 92, 0xFFF0)
        self.assertIn("the version resource is malformed", self.damaged("version.exe", version))


if __name__ == "__main__":
    unittest.main()
