"""Every command example of README and of the manual page's EXAMPLES runs as
written, each block of examples in order in a fresh copy of small fixtures:
the files the examples name (an engine, a splash, an icon, a folder of files,
an installer made of them, a git history for SOURCE_DATE_EPOCH, a certificate
for the signing example, a tree and an image of disks for scan). Programs that reach outside this
machine are stood in for: curl gives the installer the examples built, and
the absolute folder of the scan examples is a folder of the scratch. Lines of
a block that are no command are the output it shows, and are not run."""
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


def commands_of(lines):
    return [c for c in joined(lines) if COMMANDS.match(c.strip())]


def readme_examples():
    """The commands of each of README's indented blocks of commands, in
    order, but the synopsis."""
    blocks, block = [], []
    for line in read("README.md").splitlines() + [""]:
        if line.startswith("    ") or (block and not line.strip()):
            block.append(line[4:])
            continue
        block = [b for b in block if b.strip()]
        if block and COMMANDS.match(block[0]) and not SYNOPSIS.match(block[0]):
            blocks.append(commands_of(block))
        block = []
    return blocks


# Folders of the reader's machine that the examples name, and where the
# scratch holds them.
STAND_INS = {"/srv/cdroms/": "srv/cdroms/"}


def unroff(text):
    return (text.replace("\\-", "-").replace("\\(aq", "'").replace("\\e", "\\")
            .replace("\\(dq", '"'))


def manual_examples():
    """The commands between .nf and .fi of the manual page's EXAMPLES."""
    page = read("tools", "redtool", "redtool.1")
    section = page[page.index(".SH EXAMPLES\n"):page.index("\n.SH ", page.index(".SH EXAMPLES\n") + 1)]
    return [commands_of([unroff(line) for line in block.splitlines()])
            for block in re.findall(r"^\.nf\n(.*?)^\.fi$", section, flags=re.S | re.M)]


class Examples(rs.Scratch):
    def setUp(self):
        super().setUp()
        d = self.template = os.path.join(self.aside, "fixtures")
        os.mkdir(d)
        bin_dir = os.path.join(self.aside, "bin")
        os.mkdir(bin_dir)
        shutil.copy(rs.REDTOOL, bin_dir)  # beside its loader, as installed
        shutil.copy(rs.LOADER, bin_dir)
        # curl: the installer that the examples built, as from the network.
        curl = os.path.join(bin_dir, "curl")
        with open(curl, "w") as f:
            f.write('#!/bin/sh\nexec cat SETUP.EXE\n')
        os.chmod(curl, stat.S_IRWXU)
        self.env = dict(os.environ, PATH=bin_dir + os.pathsep + os.environ["PATH"], PAGER="cat",
                        LESS="",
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
        # The scan examples' collection: a tree of disks, and an image of one.
        disk = os.path.join(d, "srv", "cdroms", "disk1", "SETUP")
        os.makedirs(disk)
        r = rs.redtool("installer", "--loader", rs.LOADER, "--engine", os.path.join(d, "v32.exe"),
                       "-q", "-o", os.path.join(disk, "SETUP.EXE"), os.path.join(d, "data.dat"))
        assert r.returncode == 0, r.stderr
        subprocess.run(["xorriso", "-as", "mkisofs", "-quiet", "-o", os.path.join(d, "cd.iso"),
                        os.path.join(d, "srv", "cdroms", "disk1")], check=True, capture_output=True)
        # The installer the reading examples read, for the blocks that make none.
        self.installer = os.path.join(self.aside, "SETUP.EXE")
        r = rs.redtool("installer", "--loader", rs.LOADER, "--engine", os.path.join(d, "setup", "v32.exe"),
                       "-q", "-o", self.installer, os.path.join(d, "app"))
        assert r.returncode == 0, r.stderr
        subprocess.run(["git", "init", "-q", d], check=True, env=self.env)
        subprocess.run(["git", "-C", d, "add", "app"], check=True, env=self.env)
        subprocess.run(["git", "-C", d, "commit", "-qm", "app"], check=True, env=self.env)

    def run_all(self, blocks):
        self.assertTrue(blocks)
        for i, commands in enumerate(blocks):
            folder = os.path.join(self.d, "block%d" % i)
            shutil.copytree(self.template, folder, symlinks=True)
            if not any(re.search(r"-o(ut)? SETUP\.EXE", c) for c in commands):
                shutil.copy(self.installer, folder)
            for command in commands:
                with self.subTest(command=command):
                    for path, stand_in in STAND_INS.items():
                        command = command.replace(path, stand_in)
                    r = subprocess.run(["bash", "-c", "set -o pipefail; " + command], cwd=folder,
                                       env=self.env, capture_output=True, text=True,
                                       stdin=subprocess.DEVNULL)
                    self.assertEqual(r.returncode, 0, r.stdout[-2000:] + r.stderr[-2000:])

    def test_the_readme_examples_run_as_written(self):
        blocks = readme_examples()
        commands = [c for block in blocks for c in block]
        # The examples of every section, the signing one among them.
        self.assertTrue(any("osslsigncode" in c for c in commands), commands)
        self.assertTrue(any("=V32.EXE" in c for c in commands), commands)
        self.assertTrue(any(c.startswith("SOURCE_DATE_EPOCH=") for c in commands), commands)
        self.run_all(blocks)

    def test_the_manual_page_examples_run_as_written(self):
        self.run_all(manual_examples())


if __name__ == "__main__":
    unittest.main()
