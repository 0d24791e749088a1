"""Libraries inside containers, read through libarchive: an ISO 9660 image
(with Joliet names, with Rock Ridge names, and with neither), a zip, a tar,
a 7z and a cabinet file holding installers in folders. scan reports each
file inside as CONTAINER//INNER with the finds the same file gives outside,
and list, test and extract take that form and give what the file outside
gives, with nothing of the container written to disk."""
import json
import os
import shutil
import subprocess
import sys
import tarfile
import unittest
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import redtool_support as rs  # noqa: E402


def finds(scan_lines):
    """{file: [(offset, kind, members, verdict, loader)]} of scan --json's lines."""
    docs = [json.loads(line) for line in scan_lines.splitlines()][:-1]
    return {d["file"]: [(x["offset"], x["kind"], x["members"], x["verdict"], x["loader"])
                        for x in d["libraries"]] for d in docs}


@unittest.skipUnless(shutil.which("xorriso"), "xorriso is needed")
class Containers(rs.Scratch):
    def setUp(self):
        super().setUp()
        self.cd = self.path("cd")
        samples = rs.samples()
        os.makedirs(os.path.join(self.cd, "SETUP"))
        os.makedirs(os.path.join(self.cd, "EXTRA", "DISK2"))
        inputs = []
        for name in ("TEXT.TXT", "RANDOM.DAT"):
            inputs.append(self.path(name))
            rs.write(inputs[-1], samples[name])
        self.inside = {
            "SETUP/SETUP.EXE": ["installer", "--force", *inputs],
            "EXTRA/DISK2/SETUP2.EXE": ["installer", "--force", "-0", inputs[0]],
            "EXTRA/DATA.RED": ["create", inputs[1]],
        }
        for inner, args in self.inside.items():
            r = rs.redtool(args[0], "-q", "-o", os.path.join(self.cd, inner), *args[1:])
            self.assertEqual(r.returncode, 0, r.stderr)
        rs.write(os.path.join(self.cd, "README.TXT"), b"no library here\n")
        outside = rs.redtool("scan", "--json", self.cd)
        self.outside = {os.path.relpath(f, self.cd): v for f, v in finds(outside.stdout).items()}

    def containers(self):
        """The same tree in each kind of container, by the name of its kind."""
        made = {}
        for kind, extra in (("iso-joliet", ["-J"]), ("iso-rock-ridge", ["-R"]), ("iso", [])):
            made[kind] = self.path(kind + ".iso")
            subprocess.run(["xorriso", "-as", "mkisofs", "-quiet", *extra, "-o", made[kind],
                            self.cd], check=True, capture_output=True)
        made["zip"] = self.path("cd.zip")
        with zipfile.ZipFile(made["zip"], "w", zipfile.ZIP_DEFLATED) as z:
            for inner in [*self.inside, "README.TXT"]:
                z.write(os.path.join(self.cd, inner), inner)
        made["tar"] = self.path("cd.tar.gz")
        with tarfile.open(made["tar"], "w:gz") as t:
            for inner in [*self.inside, "README.TXT"]:
                t.add(os.path.join(self.cd, inner), inner)
        if shutil.which("7z"):
            made["7z"] = self.path("cd.7z")
            subprocess.run(["7z", "a", "-bd", made["7z"], "SETUP", "EXTRA", "README.TXT"],
                           cwd=self.cd, check=True, capture_output=True)
        if shutil.which("gcab"):
            made["cab"] = self.path("cd.cab")
            subprocess.run(["gcab", "-c", made["cab"], *self.inside, "README.TXT"], cwd=self.cd,
                           check=True, capture_output=True)
        return made

    def test_scan_finds_in_each_container_what_the_files_give_outside(self):
        for kind, container in self.containers().items():
            with self.subTest(kind=kind):
                r = rs.redtool("scan", "--json", container)
                self.assertEqual(r.returncode, 0, r.stderr)
                found = finds(r.stdout)
                prefix = container + "//"
                self.assertTrue(all(f.startswith(prefix) for f in found), found)
                inside = {f[len(prefix):].upper(): v for f, v in found.items()}
                self.assertEqual(inside, {k.upper(): v for k, v in self.outside.items()})

    def test_list_test_and_extract_take_the_inner_path(self):
        containers = self.containers()
        for kind in ("iso-joliet", "zip", "tar"):
            for inner in self.inside:
                with self.subTest(kind=kind, inner=inner):
                    named = containers[kind] + "//" + inner
                    outside = os.path.join(self.cd, inner)
                    for command in (["list", "--json"], ["test"]):
                        got = rs.redtool(*command, named)
                        want = rs.redtool(*command, outside)
                        self.assertEqual(got.returncode, 0, got.stderr)
                        self.assertEqual(got.stdout.replace(named, "FILE"),
                                         want.stdout.replace(outside, "FILE"))
                    into, want_into = self.path("x-" + kind), self.path("y-" + kind)
                    shutil.rmtree(into, ignore_errors=True)
                    shutil.rmtree(want_into, ignore_errors=True)
                    self.assertEqual(rs.redtool("extract", "-q", "-d", into, named).returncode, 0)
                    self.assertEqual(rs.redtool("extract", "-q", "-d", want_into, outside).returncode, 0)
                    self.assertEqual(sorted(os.listdir(into)), sorted(os.listdir(want_into)))
                    for name in os.listdir(into):
                        self.assertEqual(rs.read(os.path.join(into, name)),
                                         rs.read(os.path.join(want_into, name)))

    def test_a_plain_iso_name_is_matched_without_regard_to_case(self):
        iso = self.containers()["iso-joliet"]
        r = rs.redtool("test", iso + "//setup/setup.exe")
        self.assertEqual(r.returncode, 0, r.stderr)

    def test_a_missing_inner_file_or_a_file_that_is_no_container_is_named(self):
        iso = self.containers()["iso-joliet"]
        cases = [(iso + "//SETUP/NONE.EXE", "holds no file SETUP/NONE.EXE"),
                 (os.path.join(self.cd, "README.TXT") + "//X.EXE", "is no container")]
        for path, words in cases:
            with self.subTest(path=path):
                r = rs.redtool("test", path)
                self.assertEqual(r.returncode, 1)
                self.assertIn(words, r.stderr)

    def test_nothing_of_the_container_is_written_to_disk(self):
        iso = self.containers()["iso-rock-ridge"]
        scratch = self.path("tmp")
        os.makedirs(scratch)
        env = dict(os.environ, TMPDIR=scratch)
        for args in (["scan", "-q", iso], ["test", iso + "//SETUP/SETUP.EXE"]):
            r = subprocess.run([rs.REDTOOL, *args], env=env, capture_output=True, text=True)
            self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(os.listdir(scratch), [])


if __name__ == "__main__":
    unittest.main()
