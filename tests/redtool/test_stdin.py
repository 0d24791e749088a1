"""list, test and extract reading standard input: "-" and /dev/stdin, fed by a
pipe (copied to an unnamed temporary file first) or by a redirected file
(read in place). Whatever the way in, the commands say what they say of the
file itself, and nothing is left in TMPDIR."""
import json
import os
import pty
import signal
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import deadline  # noqa: E402
import redtool_support as rs  # noqa: E402


def run(args, feed, how, tmpdir, cwd=None):
    """redtool args with standard input fed from the file feed: through a pipe
    (how "pipe") or redirected (how "file")."""
    env = dict(os.environ, TMPDIR=tmpdir)
    if how == "file":
        with open(feed, "rb") as f:
            return rs.redtool(*args, stdin=f, env=env, cwd=cwd, text=False)
    return rs.redtool(*args, input=rs.read(feed), env=env, cwd=cwd, text=False)


class StandardInput(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.d = self.tmp.name
        self.spools = os.path.join(self.d, "tmpdir")
        os.mkdir(self.spools)
        samples = rs.samples()
        self.members = {n: samples[n] for n in ("TEXT.TXT", "CODE.BIN", "ZEROS.DAT", "S8193.DAT")}
        paths = []
        for name, data in self.members.items():
            path = os.path.join(self.d, name)
            with open(path, "wb") as f:
                f.write(data)
            paths.append(path)
        if os.path.exists(rs.LOADER):
            self.input = os.path.join(self.d, "SETUP.EXE")
            r = rs.redtool("installer", "--force", "-o", self.input, *paths)
        else:  # no loader built: a .RED file is read the same way
            self.input = os.path.join(self.d, "DATA.RED")
            r = rs.redtool("create", "-o", self.input, *paths)
        self.assertEqual(r.returncode, 0, r.stderr)

    def tearDown(self):
        self.tmp.cleanup()

    def assertNothingLeft(self):
        self.assertEqual(os.listdir(self.spools), [])

    WAYS = [("pipe", "-"), ("pipe", "/dev/stdin"), ("file", "-"), ("file", "/dev/stdin")]

    def test_list_and_test_read_a_pipe_and_a_redirected_file(self):
        listed = rs.redtool("list", self.input).stdout
        doc = json.loads(rs.redtool("list", "--json", self.input).stdout)
        for how, name in self.WAYS:
            with self.subTest(how=how, name=name):
                r = run(["list", name], self.input, how, self.spools)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(r.stdout.decode(), listed)
                r = run(["list", "--json", name], self.input, how, self.spools)
                self.assertEqual(r.returncode, 0, r.stderr)
                got = json.loads(r.stdout)
                self.assertEqual(got["file"], name)
                self.assertEqual(got["members"], doc["members"])
                self.assertEqual(got["library_start"], doc["library_start"])
                r = run(["test", "-j", "3", name], self.input, how, self.spools)
                self.assertEqual(r.returncode, 0, r.stderr)
                shown = "standard input" if name == "-" else name
                self.assertIn("%s: 4 members, all good" % shown, r.stdout.decode())
                self.assertNothingLeft()

    def test_extract_reads_a_pipe_into_a_folder_and_to_standard_output(self):
        for how, name in self.WAYS:
            for jobs in ("1", "4"):
                with self.subTest(how=how, name=name, jobs=jobs):
                    out = os.path.join(self.d, "out-%s-%s-%s" % (how, name.replace("/", "_"), jobs))
                    r = run(["extract", "-j", jobs, "-d", out, name], self.input, how, self.spools)
                    self.assertEqual(r.returncode, 0, r.stderr)
                    self.assertEqual({n: rs.read(os.path.join(out, n)) for n in os.listdir(out)},
                                     self.members)
                    self.assertNothingLeft()
            with self.subTest(how=how, name=name, to_stdout=True):
                r = run(["extract", "-O", name, "code.bin", "text.txt"], self.input, how,
                        self.spools)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(r.stdout, self.members["TEXT.TXT"] + self.members["CODE.BIN"])

    def test_faults_name_standard_input(self):
        damaged = os.path.join(self.d, "damaged")
        with open(damaged, "wb") as f:
            f.write(rs.read(self.input)[:-5000])
        for how in ("pipe", "file"):
            with self.subTest(how=how):
                r = run(["test", "-"], damaged, how, self.spools)
                self.assertEqual(r.returncode, 1)
                self.assertRegex(r.stderr.decode(), r"^redtool: standard input: ")
                r = run(["extract", "-d", os.path.join(self.d, "x"), "-", "NONE.TXT"], self.input,
                        how, self.spools)
                self.assertEqual(r.returncode, 11)
                self.assertIn("standard input: no member named \"NONE.TXT\"", r.stderr.decode())
        r = run(["list", "-"], os.devnull, "pipe", self.spools)
        self.assertEqual(r.returncode, 1)
        self.assertIn("standard input: no library found", r.stderr.decode())

    def test_a_redirected_input_is_never_a_destination(self):
        # A library whose only member has the library's own name, redirected
        # from the folder it would be extracted into.
        folder = os.path.join(self.d, "here")
        os.mkdir(folder)
        source = os.path.join(self.d, "ONE.TXT")
        with open(source, "wb") as f:
            f.write(b"one\n")
        library = os.path.join(folder, "ONE.TXT")
        self.assertEqual(rs.redtool("create", "-o", library, source).returncode, 0)
        before = rs.read(library)
        r = run(["extract", "--overwrite", "-d", folder, "-"], library, "file", self.spools)
        self.assertEqual(r.returncode, 1)
        self.assertIn("is the input file itself", r.stderr.decode())
        self.assertEqual(rs.read(library), before)
        # From a pipe the input is a copy, and the member replaces the file.
        r = run(["extract", "--overwrite", "-d", folder, "-"], library, "pipe", self.spools)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(rs.read(library), b"one\n")

    def test_a_spool_that_cannot_be_made_is_named(self):
        missing = os.path.join(self.d, "no-such-folder")
        r = run(["list", "-"], self.input, "pipe", missing)
        self.assertEqual(r.returncode, 1)
        self.assertIn("standard input: cannot make a temporary file in %s" % missing,
                      r.stderr.decode())
        # A redirected file needs no spool.
        self.assertEqual(run(["list", "-"], self.input, "file", missing).returncode, 0)

    def test_an_interrupted_spool_leaves_nothing(self):
        for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
            with self.subTest(signal=sig):
                p = rs.start_redtool("test", "-", stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.PIPE,
                                     env=dict(os.environ, TMPDIR=self.spools),
                                     preexec_fn=rs.default_signals)
                p.stdin.write(rs.read(self.input)[:100000])
                p.stdin.flush()
                # Whatever the spool has taken in so far, it has no name.
                self.assertNothingLeft()
                p.send_signal(sig)
                p.wait(timeout=deadline.HANG)
                p.stdin.close()
                p.stderr.close()
                self.assertEqual(p.returncode, -sig)
                self.assertNothingLeft()

    def test_without_unnamed_files_the_spool_is_named_and_removed_at_once(self):
        gate = rs.Gate(self.d, no_tmpfile=True)
        r = rs.redtool("test", "-j", "2", "-", input=rs.read(self.input),
                       env=gate.env(dict(os.environ, TMPDIR=self.spools)), text=False)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn(b"4 members, all good", r.stdout)
        self.assertNothingLeft()

    def test_a_named_spool_goes_on_a_signal_before_it_is_removed(self):
        for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
            with self.subTest(signal=sig):
                # The run stands before its first removal: the spool's, just
                # after the spool was made under its name.
                gate = rs.Gate(self.d, "unlink", 1, no_tmpfile=True)
                p = rs.start_redtool("list", "-", stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL,
                                     env=gate.env(dict(os.environ, TMPDIR=self.spools)),
                                     preexec_fn=rs.default_signals)
                gate.wait(p)
                self.assertEqual(len(os.listdir(self.spools)), 1)
                p.send_signal(sig)
                gate.release()
                p.wait(timeout=deadline.HANG)
                p.stdin.close()
                self.assertEqual(p.returncode, -sig)
                self.assertNothingLeft()

    def test_a_terminal_is_refused(self):
        controller, terminal = pty.openpty()
        try:
            r = rs.redtool("list", "-", stdin=terminal, text=False)
        finally:
            os.close(controller)
            os.close(terminal)
        self.assertEqual(r.returncode, 2)
        self.assertIn("standard input is a terminal", r.stderr.decode())


if __name__ == "__main__":
    unittest.main()
