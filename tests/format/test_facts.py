"""The Python helpers keep numbers of their own: redlib writes libraries with
its own record layout, piece size and count text, and pe_reader reads PE files
with its own offsets. This test holds them to src/format, whose facts the
format_facts program prints, so that the two never drift apart."""
import json
import os
import subprocess
import unittest

import paths
import pe_reader
import redlib

FACTS = paths.host_program("tests", "format", "format_facts")


def facts(*args):
    return json.loads(subprocess.run([FACTS, *args], check=True, capture_output=True,
                                     text=True).stdout)


class PythonHelpersAgreeWithTheFormat(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not os.path.exists(FACTS):
            raise unittest.SkipTest(f"{FACTS} is not built")
        cls.facts = facts()

    def test_redlib_writes_records_at_the_format_s_offsets(self):
        r = self.facts["record"]
        self.assertEqual(redlib.RECORD_SIZE, r["size"])
        self.assertEqual((redlib.NAME_AT, redlib.CHECK_AT), (r["name_at"], r["check_at"]))
        rec = redlib.record("ABCDEFGHIJKL", 0x11223344, 0x55667788, storage_code=0x0B0A,
                            date_time=0x99AABBCC, aux=(0x0102, 0x0304, 0x0506, 0x0708))
        self.assertEqual(len(rec), r["size"])
        self.assertEqual(rec[:2], b"RR")
        le = lambda at, n: int.from_bytes(rec[at:at + n], "little")
        self.assertEqual(rec[r["type_at"]], r["type"])
        self.assertEqual(rec[r["length_at"]], r["size"])
        self.assertEqual(le(r["date_time_at"], 4), 0x99AABBCC)
        self.assertEqual(le(r["stored_size_at"], 4), 0x11223344)
        self.assertEqual(le(r["expanded_size_at"], 4), 0x55667788)
        self.assertEqual([le(r["aux_at"] + 2 * i, 2) for i in range(4)],
                         [0x0102, 0x0304, 0x0506, 0x0708])
        self.assertEqual(le(r["storage_code_at"], 2), 0x0B0A)
        self.assertEqual(rec[r["name_at"]:r["name_at"] + r["name_bytes"]], b"ABCDEFGHIJKL\0")
        check = int.from_bytes(rec[r["check_at"]:r["check_at"] + 2], "big")
        self.assertEqual(check, redlib.crc16(rec[r["type_at"]:r["check_at"]]))
        walked = redlib.walk_records(rec, 0)[0]
        self.assertEqual((walked.stored_size, walked.storage_code, walked.check),
                         (0x11223344, 0x0B0A, check))

    def test_storage_codes_crc_pieces_and_count_text(self):
        s = self.facts["storage"]
        self.assertEqual((redlib.STORED, redlib.MARKED_FOR_DELETION, redlib.COMPRESSED),
                         (s["stored"], s["marked_for_deletion"], s["compressed"]))
        self.assertEqual(redlib.crc16(b"123456789"), self.facts["crc16"]["check_of_123456789"])
        p = self.facts["pieces"]
        self.assertEqual((redlib.PIECE_SIZE, redlib.PIECE_STREAM_BYTES),
                         (p["size"], p["stream_bytes"]))
        for length, stored in p["stored_bytes_of"].items():
            self.assertEqual(len(redlib.frame_pieces(b"s" * int(length))), stored, length)
        c = self.facts["count_text"]
        self.assertEqual(redlib.COUNT_TEXT, c["as_built"].encode())
        self.assertEqual(len(redlib.COUNT_TEXT), c["chars"])
        self.assertEqual(int(redlib.COUNT_TEXT), c["no_count"])

    def test_pe_reader_reads_the_loader_as_the_format_s_reader_does(self):
        if not os.path.exists(paths.LOADER):
            self.skipTest(f"{paths.LOADER} is not built")
        ours = facts(paths.LOADER)
        pe = ours["pe"]
        with open(paths.LOADER, "rb") as f:
            data = f.read()
        theirs = pe_reader.parse(data)
        self.assertEqual(
            (theirs.pe_offset, theirs.machine, theirs.characteristics, theirs.magic,
             theirs.file_alignment, theirs.section_alignment, theirs.size_of_headers,
             theirs.checksum_offset, theirs.subsystem, len(theirs.directories)),
            (pe["pe_offset"], pe["machine"], pe["characteristics"], pe["magic"],
             pe["file_alignment"], pe["section_alignment"], pe["size_of_headers"],
             pe["checksum_offset"], pe["subsystem"], pe["directories"]))
        self.assertEqual([[s.name, s.raw_pointer, s.raw_size] for s in theirs.sections],
                         pe["sections"])
        # The loader as built: its image is the whole file, and the count text
        # stands where redlib finds it to write a count.
        self.assertEqual(pe["image_end"], len(data))
        self.assertEqual(ours["count_text_offset"], data.find(redlib.COUNT_TEXT + b"\0"))


if __name__ == "__main__":
    unittest.main()
