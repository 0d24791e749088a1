"""Every command example of README and of the manual page's EXAMPLES runs as
written, in order, on small fixtures: the files the examples name (an engine,
a splash, an icon, a folder of files, a git history for SOURCE_DATE_EPOCH, a
certificate for the signing example). Programs that reach outside this
machine are stood in for: curl gives the installer the examples built."""
import os
import re
import shutil
import stat
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import draw_splash  # noqa: E402
import icons  # noqa: E402
import paths  # noqa: E402
import redtool_support as rs  # noqa: E402

# Lines of a block that run something this test does not: the project's own
# scripts, an install into the system, and the list file's lines.
NOT_RUN = re.compile(r"^(scripts/|cmake |ctest |#|build/)")
SYNOPSIS = re.compile(r"^redtool \w+ \[")


def read(*parts):
    with open(os.path.join(paths.ROOT, *parts), encoding="utf-8") as f:
        return f.read()


def joined(lines):
    """Lines with their continuations (a trailing backslash) joined."""
    commands, pending = [], ""
    for line in lines:
        if line.rstrip().endswith("\\"):
            pending += line.rstrip()[:-1] + " "
            continue
        commands.append(pending + line)
        pending = ""
    return commands


# A block of commands begins with one of redtool's (an environment setting
# may stand before it) or of the programs its examples use; other blocks are
# code in other languages, list files, the project's scripts.
COMMANDS = re.compile(r"^([A-Z_]+=(\$\([^)]*\)|\S+) )*(redtool|osslsigncode|curl) ")


def readme_examples():
    """The commands of README's indented blocks of commands, in order, but
    the synopsis."""
    lines, block = [], []
    for line in read("README.md").splitlines() + [""]:
        if line.startswith("    ") or (block and not line.strip()):
            block.append(line[4:])
            continue
        block = [b for b in block if b.strip()]
        if block and COMMANDS.match(block[0]) and not SYNOPSIS.match(block[0]):
            lines += block
        block = []
    return [c for c in joined(lines) if c.strip() and not NOT_RUN.match(c.strip())]


def unroff(text):
    return (text.replace("\\-", "-").replace("\\(aq", "'").replace("\\e", "\\")
            .replace("\\(dq", '"'))


def manual_examples():
    """The commands between .nf and .fi of the manual page's EXAMPLES."""
    page = read("tools", "redtool", "redtool.1")
    section = page[page.index(".SH EXAMPLES\n"):page.index("\n.SH ", page.index(".SH EXAMPLES\n") + 1)]
    lines = []
    for block in re.findall(r"^\.nf\n(.*?)^\.fi$", section, flags=re.S | re.M):
        lines += [unroff(line) for line in block.splitlines()]
    return [c for c in joined(lines) if c.strip()]


class Examples(rs.Scratch):
    def setUp(self):
        super().setUp()
        d = self.d
        bin_dir = os.path.join(self.aside, "bin")
        os.mkdir(bin_dir)
        shutil.copy(rs.REDTOOL, bin_dir)  # beside its loader, as installed
        shutil.copy(rs.LOADER, bin_dir)
        # curl: the installer that the examples built, as from the network.
        curl = os.path.join(bin_dir, "curl")
        with open(curl, "w") as f:
            f.write('#!/bin/sh\nexec cat "$TARVEX_EXAMPLE_DOWNLOAD"\n')
        os.chmod(curl, stat.S_IRWXU)
        self.env = dict(os.environ, PATH=bin_dir + os.pathsep + os.environ["PATH"], PAGER="cat",
                        LESS="", TARVEX_EXAMPLE_DOWNLOAD=os.path.join(d, "SETUP.EXE"),
                        GIT_AUTHOR_NAME="t", GIT_AUTHOR_EMAIL="t@t", GIT_COMMITTER_NAME="t",
                        GIT_COMMITTER_EMAIL="t@t")
        for folder in ("app", "setup", "art"):
            os.mkdir(os.path.join(d, folder))
        engine = rs.pe_image()
        for path in ("engine.exe", "v32.exe", "setup/v32.exe"):
            rs.write(os.path.join(d, path), engine)
        rs.write(os.path.join(d, "data.dat"), b"the engine's data\n" * 100)
        rs.write(os.path.join(d, "app", "readme.txt"), b"Read me first.\n")
        rs.write(os.path.join(d, "app", "WORLD.MAP"), bytes(range(256)) * 40)
        rs.write(os.path.join(d, "app", "DATA.DAT"), b"data " * 2000)
        draw_splash.write_bmp(os.path.join(d, "art", "intro.bmp"), 32, 24, 8, lambda x, y: (x + y) % 16,
                              palette=[(i * 16, 255 - i * 16, 128) for i in range(16)])
        rs.write(os.path.join(d, "art", "product.ico"), icons.ico([icons.bitmap(32, 32, 8, seed=1)]))
        rs.make_certificate(d)
        subprocess.run(["git", "init", "-q", d], check=True, env=self.env)
        subprocess.run(["git", "-C", d, "add", "app"], check=True, env=self.env)
        subprocess.run(["git", "-C", d, "commit", "-qm", "app"], check=True, env=self.env)

    def run_all(self, commands):
        self.assertTrue(commands)
        for command in commands:
            with self.subTest(command=command):
                r = subprocess.run(["bash", "-c", "set -o pipefail; " + command], cwd=self.d, env=self.env,
                                   capture_output=True, text=True, stdin=subprocess.DEVNULL)
                self.assertEqual(r.returncode, 0, r.stdout[-2000:] + r.stderr[-2000:])

    def test_the_readme_examples_run_as_written(self):
        commands = readme_examples()
        # The examples of every section, the signing one among them.
        self.assertTrue(any("osslsigncode" in c for c in commands), commands)
        self.assertTrue(any("=V32.EXE" in c for c in commands), commands)
        self.assertTrue(any(c.startswith("SOURCE_DATE_EPOCH=") for c in commands), commands)
        self.run_all(commands)

    def test_the_manual_page_examples_run_as_written(self):
        self.run_all(manual_examples())


if __name__ == "__main__":
    unittest.main()
