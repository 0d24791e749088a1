"""The -o file of create and installer: it appears whole or not at all. Only a
regular file is replaced, checked at the start and again just before the new
file takes the name; the new file is synced before it is put in place and its
folder after; a run interrupted or killed at any point leaves nothing behind,
with an unnamed file where the file system has them and with a temporary name
where it has not. Known points of a run are reached through the call gate
(tests/lib/call_gate.cpp), never by waiting for a while."""
import os
import signal
import stat
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import redtool_support as rs  # noqa: E402

OLD = b"the file that was there before\n"
write = rs.write


class Scratch(rs.Scratch):
    def setUp(self):
        super().setUp()
        self.file = self.path("data.txt")
        write(self.file, b"some data\n" * 100)
        self.loader = self.path("L.EXE")
        write(self.loader, rs.pe_image())
        # Big enough for several reads of 64 KiB, small enough to pack at once.
        self.big = self.path("big.bin")
        write(self.big, rs.samples()["CODE.BIN"] * 4)

    def listing(self):
        return sorted(os.listdir(self.d))


class Refusals(Scratch):
    def targets(self):
        """A name of each kind that -o must never replace."""
        targets = {}
        fifo = os.path.join(self.d, "fifo")
        os.mkfifo(fifo)
        targets["a FIFO"] = fifo
        link = os.path.join(self.d, "link")
        os.symlink(self.file, link)
        targets["a symbolic link"] = link
        dangling = os.path.join(self.d, "dangling")
        os.symlink(os.path.join(self.d, "nowhere"), dangling)
        targets["a symbolic link "] = dangling
        folder = os.path.join(self.d, "folder")
        os.mkdir(folder)
        targets["a folder"] = folder
        device = os.path.join(self.d, "full")
        try:
            os.mknod(device, 0o666 | stat.S_IFCHR, os.makedev(1, 7))  # as /dev/full
            targets["a device"] = device
        except PermissionError:
            pass  # not root: the other kinds still show it
        return targets

    def test_o_refuses_what_is_not_a_regular_file_and_leaves_it_as_it_was(self):
        targets = self.targets()
        targets["a folder  "] = self.d + "/"
        before = {p: os.lstat(p) for p in targets.values()}
        for kind, target in targets.items():
            for command in (["create"], ["installer", "--force", "--loader", self.loader]):
                with self.subTest(kind=kind, command=command[0]):
                    r = rs.redtool(*command, "-o", target, self.file)
                    self.assertEqual(r.returncode, 2, r.stderr)
                    self.assertIn("refused as the output: it is " + kind.strip(), r.stderr)
        for path, st in before.items():
            now = os.lstat(path)
            self.assertEqual((now.st_ino, now.st_mode, now.st_size), (st.st_ino, st.st_mode, st.st_size))
        self.assertEqual(os.readlink(targets["a symbolic link "]), os.path.join(self.d, "nowhere"))
        self.assertEqual(self.listing(), sorted(["L.EXE", "big.bin", "data.txt", "dangling", "fifo",
                                                 "folder", "link"] + (["full"] if "a device" in targets else [])))

    def test_what_is_swapped_in_while_the_output_is_written_is_refused_and_left_alone(self):
        # The swap comes from a second process at a known point: after the
        # input's first piece was read (the output half written), and as late
        # as can be, when the whole file is synced before it takes the name.
        def symlink(path):
            os.symlink(self.file, path)

        def dangling(path):
            os.symlink(os.path.join(self.d, "nowhere"), path)

        kinds = [("a symbolic link", symlink), ("a symbolic link", dangling), ("a FIFO", os.mkfifo),
                 ("a folder", os.mkdir)]
        points = [("read", self.big, 2), ("fsync", 1)]
        for (kind, make), point, existing in [(k, p, e) for k in kinds for p in points for e in (True, False)]:
            with self.subTest(kind=kind, make=make.__name__, point=point[0], existing=existing):
                out = os.path.join(self.d, "OUT.RED")
                if existing:
                    write(out, OLD)
                gate = self.gate(*point)
                p = self.start(gate, "create", "-o", out, self.big)
                gate.wait(p)
                if existing:
                    os.remove(out)
                make(out)
                made = os.lstat(out)
                gate.release()
                code, err = self.finish(p)
                self.assertEqual(code, 2, err)
                self.assertIn("OUT.RED: refused as the output: it became %s while the output was written"
                              % kind, err)
                now = os.lstat(out)
                self.assertEqual((now.st_ino, now.st_mode), (made.st_ino, made.st_mode))
                if os.path.islink(out):
                    self.assertEqual(rs.read(self.file), b"some data\n" * 100)
                self.assertEqual(self.listing(), ["L.EXE", "OUT.RED", "big.bin", "data.txt"])
                if os.path.isdir(out) and not os.path.islink(out):
                    self.assertEqual(os.listdir(out), [])
                    os.rmdir(out)
                else:
                    os.remove(out)

    def test_an_installer_is_executable_and_a_replaced_file_keeps_its_mode(self):
        setup = os.path.join(self.d, "SETUP.EXE")
        red = os.path.join(self.d, "OUT.RED")
        old = os.umask(0o027)
        try:
            self.assertEqual(rs.redtool("installer", "--force", "--loader", self.loader, "-o", setup,
                                        self.file).returncode, 0)
            self.assertEqual(rs.redtool("create", "-o", red, self.file).returncode, 0)
        finally:
            os.umask(old)
        self.assertEqual(stat.S_IMODE(os.stat(setup).st_mode), 0o750)
        self.assertEqual(stat.S_IMODE(os.stat(red).st_mode), 0o640)
        for path, mode in [(setup, 0o700), (red, 0o604)]:
            os.chmod(path, mode)
            command = (["installer", "--force", "--loader", self.loader] if path == setup
                       else ["create"])
            self.assertEqual(rs.redtool(*command, "-o", path, self.file).returncode, 0)
            self.assertEqual(stat.S_IMODE(os.stat(path).st_mode), mode)


class Syncs(Scratch):
    def test_the_new_file_is_synced_before_it_takes_the_name_and_the_folder_after(self):
        out = os.path.join(self.d, "OUT.RED")
        write(out, OLD)
        gate = self.gate("fsync", 1)
        p = self.start(gate, "create", "-o", out, self.file)
        synced = gate.wait(p)
        # The first sync is of the new file, which has no name yet (or only
        # its temporary one).
        if rs.makes_unnamed_files(self.d):
            self.assertIn("(deleted)", synced)
        else:
            self.assertRegex(synced, r"/\.OUT\.RED\.\w{6}$")
        self.assertEqual(rs.read(out), OLD)
        gate.release()
        self.assertEqual(self.finish(p)[0], 0)
        gate = self.gate("fsync", 2)
        p = self.start(gate, "create", "-o", out, self.big)
        synced = gate.wait(p)
        # The second is of the folder, once the new file has the name.
        self.assertEqual(synced, os.path.realpath(self.d))
        self.assertNotEqual(rs.read(out), OLD)
        gate.release()
        self.assertEqual(self.finish(p)[0], 0)


class Interrupted(Scratch):
    """Killed at several points, SIGKILL included: nothing of the new file is
    left under any name, and the old file keeps its bytes."""

    def points(self):
        return [("read", self.big, 1),  # the output made, nothing written yet
                ("read", self.big, 2),  # half written
                ("fsync", 1),           # whole, before it takes the name
                ("link", 1)]            # the moment before the link into place

    def test_sigkill_at_any_point_leaves_nothing_behind(self):
        if not rs.makes_unnamed_files(self.d):
            self.skipTest("without files that have no name, SIGKILL leaves the temporary name")
        for point in self.points():
            for command in (["create"], ["installer", "--force", "--loader", self.loader]):
                for existing in (False, True):
                    with self.subTest(point=point[0], n=point[-1], command=command[0], existing=existing):
                        out = os.path.join(self.d, "OUT.EXE")
                        if existing:
                            write(out, OLD)
                        before = self.listing()
                        gate = self.gate(*point)
                        p = self.start(gate, *command, "-o", out, self.big)
                        gate.wait(p)
                        p.kill()
                        self.assertEqual(self.finish(p)[0], -signal.SIGKILL)
                        self.assertEqual(self.listing(), before)
                        if existing:
                            self.assertEqual(rs.read(out), OLD)
                            os.remove(out)

    def test_what_a_sigkill_can_leave_when_a_file_is_replaced(self):
        # Replacing takes a rename, and the unnamed file is given a temporary
        # name for it just before: killed between the two calls, that name
        # (the whole new file) is left beside the old file, which is intact.
        out = os.path.join(self.d, "OUT.RED")
        write(out, OLD)
        gate = self.gate("rename", 1)
        p = self.start(gate, "create", "-o", out, self.big)
        gate.wait(p)
        p.kill()
        self.finish(p)
        left = [n for n in self.listing() if n.startswith(".OUT.RED.")]
        self.assertEqual(len(left), 1, self.listing())
        self.assertEqual(rs.read(out), OLD)
        self.assertEqual(rs.redtool("test", os.path.join(self.d, left[0])).returncode, 0)

    def test_a_signal_removes_the_partial_output(self):
        for no_tmpfile in (False, True):
            for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
                with self.subTest(signal=sig, no_tmpfile=no_tmpfile):
                    out = os.path.join(self.d, "BIG.RED")
                    before = self.listing()
                    gate = self.gate("read", self.big, 2, no_tmpfile=no_tmpfile)
                    p = self.start(gate, "create", "-o", out, self.big)
                    gate.wait(p)
                    # Without O_TMPFILE the output has a temporary name meanwhile.
                    named = no_tmpfile or not rs.makes_unnamed_files(self.d)
                    self.assertEqual(len(self.listing()) - len(before), 1 if named else 0)
                    p.send_signal(sig)
                    self.assertEqual(self.finish(p)[0], -sig)
                    self.assertEqual(self.listing(), before)


class WithoutTmpfile(Scratch):
    def test_a_file_system_without_o_tmpfile_gets_the_same_files_through_a_temporary_name(self):
        engine = os.path.join(self.d, "engine.exe")
        write(engine, rs.pe_image())
        runs = [["create", "-o", "{}/OUT.RED", self.big, self.file],
                ["create", "-0", "-o", "{}/OUT.RED", self.big, self.file],
                ["installer", "--loader", self.loader, "--engine", engine, "-o", "{}/SETUP.EXE", self.big]]
        for k, args in enumerate(runs):
            with self.subTest(args=args[:2]):
                made = {}
                for no_tmpfile in (False, True):
                    folder = os.path.join(self.d, "%s%d" % ("without" if no_tmpfile else "with", k))
                    os.makedirs(folder, exist_ok=True)
                    # Once new, once over a file already there.
                    for replace in (False, True):
                        gate = self.gate(no_tmpfile=no_tmpfile)
                        p = self.start(gate, *[a.format(folder) for a in args])
                        code, err = self.finish(p)
                        self.assertEqual(code, 0, err)
                        made[no_tmpfile, replace] = {n: rs.read(os.path.join(folder, n))
                                                     for n in os.listdir(folder)}
                self.assertEqual(made[True, False], made[False, False])
                self.assertEqual(made[True, True], made[False, True])
                self.assertEqual(len(made[True, True]), 1)


if __name__ == "__main__":
    unittest.main()
