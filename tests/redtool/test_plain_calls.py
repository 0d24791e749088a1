"""The plain POSIX build of redtool calls nothing that only Linux has: none of
the Linux-only functions is among the ones it imports, and it names no file
of /proc."""
import os
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import paths  # noqa: E402

PLAIN = os.path.join(paths.HOST_BIN, "plain", "out", "redtool")

# Functions of glibc that POSIX does not define and macOS or the BSDs lack.
LINUX_ONLY = {"renameat2", "memfd_create", "sched_getaffinity", "__sched_cpucount",
              "copy_file_range", "statx", "syncfs", "fallocate", "name_to_handle_at"}


class PlainBuild(unittest.TestCase):
    def test_the_plain_build_imports_no_linux_only_call(self):
        listed = subprocess.run(["nm", "-D", "--undefined-only", PLAIN], capture_output=True,
                                text=True, check=True).stdout
        imported = {line.split()[-1].split("@")[0] for line in listed.splitlines() if line.strip()}
        self.assertIn("openat", imported)  # the listing is read as meant
        self.assertEqual(imported & LINUX_ONLY, set())

    def test_the_plain_build_names_no_file_of_proc(self):
        with open(PLAIN, "rb") as f:
            self.assertNotIn(b"/proc/", f.read())

    def test_the_linux_build_is_the_one_that_uses_them(self):
        with open(paths.REDTOOL, "rb") as f:
            self.assertIn(b"/proc/self/fd/", f.read())


if __name__ == "__main__":
    unittest.main()
