"""A TEMP drive that fills up while members are written, although the scan
found room: every file takes whole blocks, so small members use more of the
drive than their sizes add up to. The write that fails names its file and the
system's reason, and the partial file is gone before the box comes up."""

import os
import unittest

import redlib
from e2e_support import PREFIX, LoaderTest

FULL_DRIVE = "q"  # a Wine drive letter that only this test maps
BLOCK = 4096
DRIVE_BYTES = 16 * BLOCK


class FullDrive(LoaderTest):
    """A tmpfs of 16 blocks, in a scratch folder of the build tree, mapped as
    drive Q: of the project's Wine prefix for the length of one test."""

    def setUp(self):
        super().setUp()
        self.mount = self.map_small_drive(FULL_DRIVE, str(DRIVE_BYTES))

    def test_a_write_that_finds_the_drive_full_names_the_file_and_leaves_no_part_of_it(self):
        # Eight members of one byte take half the drive; the last member needs
        # ten blocks where eight are left. The sizes add up to far less than
        # the drive's free bytes, so the scan lets the run go on.
        small = b"".join(redlib.stored(f"SMALL{i}.DAT", bytes([0x30 + i])) for i in range(8))
        big = (b"a line of a text file that the installer carries\r\n" * 800)[:10 * BLOCK - 960]
        drive_dir = FULL_DRIVE.upper() + ":\\"
        cases = [("stored", redlib.stored("BIG.DAT", big)),
                 ("compressed", redlib.compressed("BIG.DAT", big))]
        for method, member in cases:
            with self.subTest(method=method):
                for name in os.listdir(self.mount):
                    os.remove(os.path.join(self.mount, name))
                exe = self.installer(small + member, name=f"{method}.exe")
                seen = []
                result = self.run_loader(exe, temp=drive_dir,
                                         on_box=lambda box: seen.append(sorted(os.listdir(self.mount))))
                self.assert_fatal(result, f"{PREFIX}\nUnable to write file: {drive_dir}BIG.DAT\n\n"
                                          "Disk full.\r\n")
                small_names = [f"SMALL{i}.DAT" for i in range(8)]
                # While the box is up the run still holds its synchronisation
                # file; it goes with the run.
                self.assertEqual(seen, [sorted(small_names + ["mutex.sfx"])],
                                 "the partial member is removed first")
                self.assertEqual(sorted(os.listdir(self.mount)), sorted(small_names))


if __name__ == "__main__":
    unittest.main()
