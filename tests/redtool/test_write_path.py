"""How extract's files reach their names. A member's bytes go into a file with
no name, linked in when the member is whole and checked: an extraction
stopped at any step, by SIGKILL too, leaves nothing of a member under any
name, only the members placed before it, whole. Replacing a file takes a
temporary name for the time of two calls. On a file system without unnamed
files (one mounted through FUSE) the bytes go through a temporary name, and
the files come out the same.

The steps are reached through the call gate (tests/lib/call_gate.cpp), which
stops the run just before the Nth call of a kind (its first data write, the
link of its second member, the rename of a replacement): no test waits and
hopes."""
import os
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import paths  # noqa: E402
import redtool_support as rs  # noqa: E402

OLD = b"the file that was there before\n"


def entries(folder):
    """Every name in folder, dot names included, with the bytes it holds."""
    got = {}
    for name in sorted(os.listdir(folder)):
        path = os.path.join(folder, name)
        got[name] = rs.read(path) if stat.S_ISREG(os.lstat(path).st_mode) else "not a file"
    return got


def members():
    """Three members; the second takes several of extract's 256 KiB writes."""
    text = rs.samples()["TEXT.TXT"]
    return {"A.TXT": text[:20000], "B.BIN": (text * 20)[:1200000] + rs.samples()["CODE.BIN"],
            "C.TXT": text[-7000:]}


def make_library(folder, files, name="LIB.RED"):
    paths = []
    for member, data in files.items():
        path = os.path.join(folder, member.lower() + ".src")
        rs.write(path, data)
        paths.append("%s=%s" % (path, member))
    red = os.path.join(folder, name)
    r = rs.redtool("create", "-o", red, *paths)
    assert r.returncode == 0, r.stderr
    return red


def stopped(gates, point, sig, *args):
    """Runs redtool extract ARGS until it stands at the gate `point` (a call
    and its number), sends it sig there; its exit status and what the gate
    said the call's descriptor names."""
    gate = rs.Gate(gates, *point)
    p = subprocess.Popen([rs.REDTOOL, "extract", *args], env=gate.env(), stdout=subprocess.DEVNULL,
                         stderr=subprocess.PIPE, preexec_fn=rs.default_signals)
    try:
        named = gate.wait(p)
        p.send_signal(sig)
        p.communicate(timeout=120)
    finally:
        if p.poll() is None:
            p.kill()
            p.communicate()
    return p.returncode, named


class Stopped(unittest.TestCase):
    """Extractions stopped at known steps, into a folder that holds an
    unrelated file (and, to be replaced, the old B.BIN)."""

    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        if not rs.makes_unnamed_files(cls.tmp.name):
            raise unittest.SkipTest("the scratch folder's file system makes no unnamed files")
        cls.files = members()
        cls.red = make_library(cls.tmp.name, cls.files)

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def run_stopped(self, point, sig, *options, before=()):
        out = tempfile.mkdtemp(dir=self.tmp.name)
        rs.write(os.path.join(out, "OTHER"), OLD)
        for name in before:
            rs.write(os.path.join(out, name), OLD)
        status, self.named = stopped(self.tmp.name, point, sig, *options, "-d", out, self.red)
        self.assertEqual(status, -sig, "stopped by %s at %s" % (sig.name, point))
        return entries(out)

    def whole(self, *names):
        return {n: self.files[n] for n in names}

    def test_killed_at_any_step_a_run_leaves_only_whole_members(self):
        cases = [
            # the gate, options, the members whole in the folder afterwards
            (("write", 1), ["-j", "1"], []),            # the first member's first bytes
            (("write", 3), ["-j", "1"], ["A.TXT"]),     # in the middle of B.BIN
            (("link", 2), ["-j", "1"], ["A.TXT"]),      # B.BIN whole, before its link
            (("link", 3), ["-j", "1"], ["A.TXT", "B.BIN"]),
            (("link", 2), ["-j", "4"], ["A.TXT"]),      # later members decoded meanwhile
            (("link", 2), ["-j", "1", "--overwrite"], ["A.TXT"]),
        ]
        for point, options, whole in cases:
            with self.subTest(point=point, options=options):
                got = self.run_stopped(point, signal.SIGKILL, *options)
                self.assertEqual(got, {"OTHER": OLD, **self.whole(*whole)})
                if point[0] == "write":  # the member's file, open and unnamed
                    self.assertRegex(self.named, r"/#\d+ \(deleted\)$")

    def test_a_caught_signal_mid_member_ends_the_run_by_that_signal_leaving_nothing(self):
        for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
            for policy, before in (([], ()), (["--overwrite"], ("B.BIN",))):
                with self.subTest(signal=sig.name, policy=policy):
                    got = self.run_stopped(("write", 3), sig, "-j", "1", *policy, before=before)
                    self.assertEqual(got, {"OTHER": OLD, **{n: OLD for n in before},
                                           **self.whole("A.TXT")})

    def test_a_replacement_stopped_between_its_two_steps(self):
        # Killed between the link under a temporary name and the rename over
        # the old file: the old file is as it was, and that one temporary name
        # holds the whole new member. A caught signal there removes it.
        for sig in (signal.SIGKILL, signal.SIGINT, signal.SIGTERM):
            with self.subTest(signal=sig.name):
                got = self.run_stopped(("rename", 1), sig, "-j", "1", "--overwrite", before=["B.BIN"])
                temporary = [n for n in got if n.startswith(".B.BIN.")]
                self.assertEqual(len(temporary), 1 if sig == signal.SIGKILL else 0, got)
                self.assertEqual(got, {"OTHER": OLD, "B.BIN": OLD, **self.whole("A.TXT"),
                                       **{n: self.files["B.BIN"] for n in temporary}})

    def test_only_a_replacement_has_a_temporary_name(self):
        # Stopped before its first rename, a run that replaces C.TXT alone has
        # linked A.TXT and B.BIN straight under their names.
        out = tempfile.mkdtemp(dir=self.tmp.name)
        rs.write(os.path.join(out, "C.TXT"), OLD)
        gate = rs.Gate(self.tmp.name, "rename", 1)
        p = subprocess.Popen([rs.REDTOOL, "extract", "--overwrite", "-d", out, self.red],
                             env=gate.env(), stderr=subprocess.PIPE)
        try:
            gate.wait(p)
            got = entries(out)
            temporary = [n for n in got if n.startswith(".")]
            self.assertEqual([n[:7] for n in temporary], [".C.TXT."], got)
            self.assertEqual(got, {**self.whole("A.TXT", "B.BIN"), "C.TXT": OLD,
                                   temporary[0]: self.files["C.TXT"]})
            gate.release()
            self.assertEqual(p.wait(timeout=120), 0)
        finally:
            if p.poll() is None:
                p.kill()
            p.communicate()
        self.assertEqual(entries(out), self.files)


class WithoutUnnamedFiles(unittest.TestCase):
    """A folder mounted through FUSE (bindfs), which makes no unnamed files
    and has no rename that refuses to replace: extract takes the
    temporary-name path there and gives the same files as elsewhere."""

    @classmethod
    def setUpClass(cls):
        for tool in ("bindfs", "fusermount"):
            if shutil.which(tool) is None:
                raise unittest.SkipTest("%s is not installed (scripts/bootstrap)" % tool)
        # A fixed place under the build's scratch folder, so that a mount a
        # killed run left is found and cleared first; one for each build of
        # redtool, whose runs of this script may go side by side.
        cls.home = paths.scratch("write-path-fuse-" + paths.REDTOOL_BUILD)
        cls.fuse = os.path.join(cls.home, "fuse")
        cls.clear()
        below = os.path.join(cls.home, "below")
        os.mkdir(below)
        os.mkdir(cls.fuse)
        r = subprocess.run(["bindfs", below, cls.fuse], capture_output=True, text=True)
        if r.returncode != 0 or not os.path.ismount(cls.fuse):
            cls.clear()
            raise unittest.SkipTest("cannot mount a folder through FUSE here: " + r.stderr.strip())
        cls.tmp = tempfile.TemporaryDirectory()
        cls.files = members()
        cls.many = {"F%03d.DAT" % i: rs.samples()["TEXT.TXT"][i * 97:i * 97 + 3000 + i * 50]
                    for i in range(40)}
        cls.red = make_library(cls.tmp.name, cls.files)
        cls.many_red = make_library(cls.tmp.name, cls.many, "MANY.RED")

    @classmethod
    def clear(cls):
        """The mount (lazily, should a process still hold it) and the folders."""
        if os.path.ismount(cls.fuse):
            subprocess.run(["fusermount", "-u", "-z", cls.fuse], check=True, capture_output=True)
        for name in os.listdir(cls.home):
            shutil.rmtree(os.path.join(cls.home, name))

    @classmethod
    def tearDownClass(cls):
        cls.clear()
        cls.tmp.cleanup()

    def folder(self, under, name, existing):
        path = os.path.join(under, name)
        os.mkdir(path)
        for n in existing:
            rs.write(os.path.join(path, n), OLD)
        return path

    def test_the_mount_makes_no_unnamed_files(self):
        self.assertFalse(rs.makes_unnamed_files(self.fuse))

    def test_each_policy_gives_the_same_files_as_with_unnamed_files(self):
        cases = [
            # library, options, files there before
            ("red", [], ["OTHER"]),
            ("red", ["--overwrite"], ["OTHER", "A.TXT", "C.TXT"]),
            ("red", ["--keep"], ["B.BIN"]),
            ("red", [], ["B.BIN"]),  # refused: nothing written
            ("many_red", ["-j", "4"], []),
            ("many_red", ["-j", "4", "--overwrite"], ["F001.DAT", "F039.DAT"]),
        ]
        for n, (library, options, existing) in enumerate(cases):
            with self.subTest(options=options, existing=existing):
                red = getattr(self, library)
                results = []
                for under in (self.fuse, self.tmp.name):
                    out = self.folder(under, "OUT%d" % n, existing)
                    r = subprocess.run([rs.REDTOOL, "extract", *options, "-d", out, red],
                                       capture_output=True, text=True, timeout=120)
                    results.append((r.returncode, r.stderr.replace(out, "OUT"), entries(out)))
                self.assertEqual(results[0], results[1])
                self.assertFalse([n for n in results[0][2] if n.startswith(".")])

    def test_a_caught_signal_mid_member_removes_the_temporary_file(self):
        for n, sig in enumerate((signal.SIGINT, signal.SIGTERM)):
            with self.subTest(signal=sig.name):
                out = self.folder(self.fuse, "STOP%d" % n, ["B.BIN"])
                status, named = stopped(self.tmp.name, ("write", 3), sig, "-j", "1", "--overwrite",
                                        "-d", out, self.red)
                self.assertEqual(status, -sig)
                self.assertRegex(named, r"/\.B\.BIN\.[A-Za-z0-9]{6}$")
                self.assertEqual(entries(out), {"A.TXT": self.files["A.TXT"], "B.BIN": OLD})


if __name__ == "__main__":
    unittest.main()
