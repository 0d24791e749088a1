"""The files create and installer pack are read as they are: each to its end,
whatever size it reports, and one that changes while it is packed fails the
run with a message naming it. The changes come from the test at known points
of the run, reached through the call gate (tests/lib/call_gate.cpp)."""
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import redtool_support as rs  # noqa: E402

CHUNK = 1 << 16  # redtool reads its inputs in pieces of this size


write = rs.write


class Scratch(rs.Scratch):
    def members(self, library):
        """{name: bytes} of every member, extracted by redtool."""
        out = tempfile.mkdtemp(dir=self.aside)
        r = rs.redtool("extract", "-d", out, library)
        self.assertEqual(r.returncode, 0, r.stderr)
        return {n: rs.read(os.path.join(out, n)) for n in os.listdir(out)}


class Changed(Scratch):
    """A file changed from a second process at a known point: after its
    first piece was read (the member half packed), or, for a member that is
    stored after all, after the whole file was read once for compressing and
    before it is read again to be stored."""

    def grow(self, path):
        with open(path, "ab") as f:
            f.write(b"appended while it was packed\n" * 100)

    def rewrite(self, path):
        size = os.path.getsize(path)
        with open(path, "r+b") as f:
            f.write(bytes([0x5A]) * size)

    def shrink(self, path):
        os.truncate(path, os.path.getsize(path) // 2)

    def test_a_file_that_changes_while_it_is_packed_fails_the_run_and_names_itself(self):
        text = rs.samples()["TEXT.TXT"] * 3       # compresses: read once
        noise = os.urandom(5 * CHUNK + 1000)      # is stored: read twice
        reads_of_noise = len(noise) // CHUNK + 2  # every piece, and the one that finds the end
        cases = [
            # (the change, its words, the file, options, the read it comes before)
            (self.grow, "grew past", text, ["-5"], 2),
            (self.rewrite, "modification time changed", text, ["-5"], 2),
            (self.shrink, "it ended after", text, ["-5"], 2),
            (self.grow, "grew past", text, ["-0"], 2),
            (self.rewrite, "modification time changed", text, ["-0"], 2),
            (self.shrink, "it ended after", text, ["-0"], 2),
            (self.grow, "grew past", noise, ["-5"], reads_of_noise + 1),
            (self.rewrite, "modification time changed", noise, ["-5"], reads_of_noise + 1),
            (self.shrink, "it ended after", noise, ["-5"], reads_of_noise + 1),
        ]
        for change, words, data, options, read in cases:
            for command in (["create"], ["installer", "--force", "--loader", rs.LOADER]):
                with self.subTest(change=change.__name__, options=options, read=read, command=command[0]):
                    source = self.path("changing.dat")
                    write(source, data)
                    # Dated in the past, so that the rewrite moves the time
                    # however quickly it comes.
                    os.utime(source, (1600000000, 1600000000))
                    out = self.path("OUT.EXE")
                    gate = self.gate("read", source, read)
                    p = self.start(gate, *command, *options, "-o", out, source)
                    gate.wait(p)
                    change(source)
                    gate.release()
                    code, err = self.finish(p)
                    self.assertEqual(code, 1, err)
                    self.assertIn("%s: the file changed while it was packed: " % source, err)
                    self.assertIn(words, err)
                    self.assertEqual(sorted(os.listdir(self.d)), ["changing.dat"])

    def test_a_file_left_alone_is_read_exactly_once_more_to_be_stored(self):
        # The control for the cases above: the same gates, no change.
        noise = os.urandom(5 * CHUNK + 1000)
        source = self.path("noise.dat")
        write(source, noise)
        out = self.path("OUT.RED")
        gate = self.gate("read", source, len(noise) // CHUNK + 3)
        p = self.start(gate, "create", "-o", out, source)
        gate.wait(p)
        gate.release()
        code, err = self.finish(p)
        self.assertEqual(code, 0, err)
        self.assertEqual(self.members(out), {"noise.dat": noise})


class Unsized(Scratch):
    def test_a_file_that_reports_no_size_is_packed_with_what_reading_it_gives(self):
        empty = self.path("empty")
        write(empty, b"")
        for options in (["-5"], ["-0"]):
            for name, check in [("/proc/self/status", b"Name:\tredtool\n"),
                                ("/proc/cpuinfo", b"processor"),
                                ("/proc/self/cmdline", b"redtool")]:
                with self.subTest(name=name, options=options):
                    self.assertEqual(os.stat(name).st_size, 0)
                    out = self.path("P.RED")
                    r = rs.redtool("create", *options, "-o", out, name + "=PROC.TXT", empty + "=EMPTY.DAT")
                    self.assertEqual(r.returncode, 0, r.stderr)
                    members = self.members(out)
                    self.assertIn(check, members["PROC.TXT"])
                    self.assertEqual(members["EMPTY.DAT"], b"")
                    os.remove(out)

    def test_a_fifo_as_input_is_refused_without_waiting_for_a_writer(self):
        fifo = self.path("in.fifo")
        os.mkfifo(fifo)
        r = rs.redtool("create", "-o", self.path("OUT.RED"), fifo + "=IN.DAT")
        self.assertEqual(r.returncode, 1, r.stderr)
        self.assertIn("not a regular file (a FIFO)", r.stderr)


class NothingToPack(Scratch):
    def test_inputs_that_name_no_file_are_a_usage_error_and_write_nothing(self):
        os.mkdir(self.path("empty"))
        comments = self.path("comments.lst")
        write(comments, b"# only a comment\n\n   \n#another\n")
        engine = self.path("engine.exe")
        write(engine, rs.pe_image())
        cases = [
            (["create", self.path("empty")], "the folder %s holds no files" % self.path("empty")),
            (["create", "@" + comments], "the list file %s names no files" % comments),
            (["installer", "--force", "--loader", rs.LOADER, self.path("empty")], "nothing to pack"),
        ]
        for args, words in cases:
            with self.subTest(args=args[:1] + args[-1:]):
                out = self.path("OUT.EXE")
                r = rs.redtool(*args[:-1], "-o", out, args[-1])
                self.assertEqual(r.returncode, 2, r.stderr)
                self.assertIn("nothing to pack", r.stderr)
                self.assertIn(words, r.stderr)
                self.assertFalse(os.path.exists(out))
        # An engine alone is something to pack.
        r = rs.redtool("installer", "--loader", rs.LOADER, "--engine", engine, "-o", self.path("E.EXE"),
                       self.path("empty"))
        self.assertEqual(r.returncode, 0, r.stderr)


if __name__ == "__main__":
    unittest.main()
