"""The finished TARVEX.EXE as a file: a PE32 GUI program for i386 that Wine
runs, our DOS stub at its front with the PE header right after it, headers
and sections moved whole, a valid checksum, the two icon groups drawn from
the pictures in res/icons, the WndProc export, the expected-count text once
in its initialised data, and its version text."""
import os
import struct
import tempfile
import unittest

import harness
import icons
import paths
import runner
from pe_reader import (RT_GROUP_ICON, RT_ICON, SCN_CODE, SCN_INITIALIZED_DATA, exports,
                       mz_image_size, parse, pe_checksum, resources, u16)

ROOT = paths.ROOT
LOADER = paths.LOADER
STUB = os.path.join(paths.DOS_BIN, "STUB.EXE")
LINKED = paths.win32_program("loader", "TARVEX.EXE")
SCN_WRITABLE = 0x80000000


def read(path):
    with open(path, "rb") as f:
        return f.read()


def icon_pixels(image):
    """The colour indices of a 32 x 32 4-bit icon image, top row first, with
    None where the mask makes the pixel transparent."""
    size, width, height, planes, bits = struct.unpack_from("<IiiHH", image, 0)
    colours = image[size + 16 * 4:]
    row_bytes, mask_row = width // 2, 4
    mask = colours[row_bytes * 32:]
    rows = []
    for y in range(31, -1, -1):  # stored bottom-up
        row = []
        for x in range(32):
            byte = colours[y * row_bytes + x // 2]
            index = byte >> 4 if x % 2 == 0 else byte & 0xF
            transparent = mask[y * mask_row + x // 8] >> (7 - x % 8) & 1
            row.append(None if transparent else index)
        rows.append(row)
    return rows


class FinishedLoader(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        for path in (LOADER, STUB, LINKED):
            if not os.path.exists(path):
                raise unittest.SkipTest(f"{path} is not built")
        cls.data = read(LOADER)
        cls.pe = parse(cls.data)
        cls.stub = read(STUB)
        cls.linked = parse(read(LINKED))

    def test_is_a_pe32_gui_program_for_i386(self):
        self.assertEqual(self.pe.machine, 0x14C)
        self.assertEqual(self.pe.magic, 0x10B)
        self.assertEqual(self.pe.subsystem, 2)
        self.assertTrue(self.pe.characteristics & 0x0002, "executable image")

    def test_begins_with_our_stub_and_the_pe_header_follows_it(self):
        stub_length = mz_image_size(self.stub)
        self.assertEqual(self.pe.pe_offset, (stub_length + 15) // 16 * 16)
        self.assertEqual(self.data[:0x3C], self.stub[:0x3C])
        self.assertEqual(self.data[0x40:stub_length], self.stub[0x40:stub_length])
        self.assertEqual(struct.unpack_from("<I", self.data, 0x3C)[0], self.pe.pe_offset)

    def test_the_stub_header_keeps_its_relocations_clear_of_the_pe_position(self):
        relocations, table = u16(self.data, 0x06), u16(self.data, 0x18)
        self.assertGreaterEqual(table, 0x40)
        self.assertEqual(relocations, 0)

    def test_headers_and_sections_line_up(self):
        pe = self.pe
        self.assertEqual(pe.size_of_headers % pe.file_alignment, 0)
        self.assertLessEqual(pe.size_of_headers, min(s.virtual_address for s in pe.sections),
                             "the headers are mapped below the first section")
        for s in pe.sections:
            if s.raw_size:
                self.assertEqual(s.raw_pointer % pe.file_alignment, 0, s.name)
                self.assertGreaterEqual(s.raw_pointer, pe.size_of_headers, s.name)
                self.assertLessEqual(s.raw_pointer + s.raw_size, len(self.data), s.name)
        self.assertEqual(pe.symbol_table, 0, "linked without a symbol table")

    def test_sections_hold_the_linked_files_bytes(self):
        linked = self.linked
        self.assertEqual([s.name for s in self.pe.sections], [s.name for s in linked.sections])
        for ours, theirs in zip(self.pe.sections, linked.sections):
            self.assertEqual(self.data[ours.raw_pointer:ours.raw_pointer + ours.raw_size],
                             linked.data[theirs.raw_pointer:theirs.raw_pointer + theirs.raw_size],
                             ours.name)
            self.assertEqual(ours.virtual_address, theirs.virtual_address)

    def test_checksum_is_that_of_the_file(self):
        self.assertEqual(self.pe.checksum, pe_checksum(self.data, self.pe.checksum_offset))

    def test_icon_groups_hold_one_32_by_32_icon_of_16_colours_each(self):
        res = resources(self.pe)
        groups = res.get(RT_GROUP_ICON, {})
        self.assertEqual(set(groups), {"INSTALLICON", "UNINSTALLICON"})
        for name, picture in (("INSTALLICON", "install.txt"), ("UNINSTALLICON", "uninstall.txt")):
            with self.subTest(group=name):
                group = groups[name]
                (width, height, colours, _, planes, bits, size, icon_id), = icons.group_entries(group)
                self.assertEqual((width, height, colours, planes, bits), (32, 32, 16, 1, 4))
                image = res[RT_ICON][icon_id]
                self.assertEqual(len(image), size)
                self.assertEqual(struct.unpack_from("<IiiHH", image, 0), (40, 32, 64, 1, 4))
                with open(os.path.join(ROOT, "res", "icons", picture)) as f:
                    expected = [[None if c == "." else int(c, 16) for c in line.rstrip("\n")]
                                for line in f]
                self.assertEqual(icon_pixels(image), expected)

    def test_exports_wndproc_by_its_plain_name_from_the_code(self):
        names = exports(self.pe)
        self.assertIn("WndProc", names)
        self.assertEqual(list(names), ["WndProc"])
        self.assertTrue(self.pe.section_of_rva(names["WndProc"]).characteristics & SCN_CODE)

    def test_expected_count_text_occurs_once_in_initialised_data(self):
        self.assertEqual(self.data.count(b"0123456789"), 1)
        at = self.data.index(b"0123456789")
        holder = [s for s in self.pe.sections if s.raw_pointer <= at < s.raw_pointer + s.raw_size]
        self.assertEqual(len(holder), 1)
        self.assertTrue(holder[0].characteristics & SCN_INITIALIZED_DATA, holder[0].name)
        self.assertFalse(holder[0].characteristics & SCN_CODE, holder[0].name)

    def test_carries_its_version_once_in_read_only_data(self):
        # "Tarvex loader version " and the version redtool of the same build
        # gives, as redtool reads it back from an installer.
        version = runner.redtool("--version", check=True).stdout.split()[-1]
        text = b"Tarvex loader version " + version.encode() + b"\0"
        self.assertEqual(self.data.count(b"Tarvex loader version "), 1)
        at = self.data.index(text)
        holder = [s for s in self.pe.sections if s.raw_pointer <= at < s.raw_pointer + s.raw_size]
        self.assertEqual(len(holder), 1)
        self.assertTrue(holder[0].characteristics & SCN_INITIALIZED_DATA, holder[0].name)
        self.assertFalse(holder[0].characteristics & (SCN_CODE | SCN_WRITABLE), holder[0].name)

    def test_wine_runs_it(self):
        # Without a library appended the loader reports that and ends with 1:
        # the report shows that Windows loaded the file and ran its code.
        with tempfile.TemporaryDirectory() as temp:
            result = harness.run(LOADER, [], env={"TEMP": temp})
        self.assertFalse(result.timed_out)
        self.assertEqual(result.exit_code, 1)
        self.assertTrue(result.boxes, "no message box")
        self.assertEqual(result.boxes[0].title, "Tarvex Error")


if __name__ == "__main__":
    unittest.main()
