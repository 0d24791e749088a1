"""The README's run of scan across machines with GNU parallel, run as written
on this machine alone (the host list replaced by ":", this machine) over a
tree of 1,000 files: the merged JSON Lines hold the same object for every
file as one scan of the whole, and the summed summary is the whole's."""
import json
import os
import random
import re
import shutil
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import paths  # noqa: E402
import redtool_support as rs  # noqa: E402

FILES = 1000


def readme_commands():
    """The README's parallel run: the indented block that begins with find."""
    with open(os.path.join(paths.ROOT, "README.md"), encoding="utf-8") as f:
        lines = f.read().splitlines()
    start = next(i for i, line in enumerate(lines) if line.startswith("    find /srv/collection"))
    block = []
    for line in lines[start:]:
        if not line.startswith("    "):
            break
        block.append(line[4:])
    return "\n".join(block) + "\n"


@unittest.skipUnless(shutil.which("parallel") and shutil.which("jq"), "parallel and jq are needed")
class ScanInParallel(rs.Scratch):
    def setUp(self):
        super().setUp()
        rng = random.Random(5)
        rs.write(self.path("A.TXT"), b"alpha " * 400)
        red = self.path("x.red")
        self.assertEqual(rs.redtool("create", "-q", "-o", red, self.path("A.TXT")).returncode, 0)
        exe = self.path("x.exe")
        self.assertEqual(rs.redtool("installer", "--force", "-q", "-o", exe,
                                    self.path("A.TXT")).returncode, 0)
        library, installer = rs.read(red), rs.read(exe)
        self.tree = self.path("collection")
        for i in range(FILES):
            folder = os.path.join(self.tree, "d%02d" % (i % 25))
            os.makedirs(folder, exist_ok=True)
            kind = i % 10
            data = (library if kind == 0 else installer if kind == 1
                    else rng.randbytes(300) + library if kind == 2 else rng.randbytes(rng.randrange(64, 4096)))
            rs.write(os.path.join(folder, "f%04d.bin" % i), data)

    def test_the_merged_jobs_equal_one_scan_of_the_whole(self):
        commands = readme_commands()
        hosts = re.search(r"-S (\S+)", commands).group(1)
        commands = commands.replace("/srv/collection", self.tree).replace(hosts, ":")
        env = dict(os.environ, PATH=os.path.dirname(rs.REDTOOL) + os.pathsep + os.environ["PATH"],
                   HOME=self.aside)
        r = subprocess.run(["bash", "-e", "-o", "pipefail", "-c", commands], cwd=self.d, env=env,
                           capture_output=True, text=True)
        self.assertEqual(r.returncode, 0, r.stderr)

        whole = rs.redtool("scan", "--json", self.tree)
        self.assertEqual(whole.returncode, 0, whole.stderr)
        lines = whole.stdout.splitlines()
        with open(self.path("finds.jsonl")) as f:
            merged = f.read().splitlines()
        self.assertEqual(len(merged), FILES)
        self.assertEqual(sorted(merged), sorted(lines[:-1]))
        with open(self.path("summary.json")) as f:
            self.assertEqual(json.load(f), json.loads(lines[-1]))
        self.assertEqual(json.loads(lines[-1])["summary"]["libraries"], 300)
        # More than one job made them.
        with open(self.path("parts.jsonl")) as f:
            self.assertEqual(sum('"summary"' in line for line in f), FILES // 500)


if __name__ == "__main__":
    unittest.main()
