"""Members decoded on several threads: extract and test with -j N give what a
run on one thread (-j 1) gives, byte for byte and message for message, on
streams from our encoder and from jlha, on members whose first matches reach
into what the member before them left in the window, and on damaged
libraries (the same first fault, the same files left)."""
import os
import shutil
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import redlib  # noqa: E402
import redtool_support as rs  # noqa: E402

JOBS = ("-j", "1"), ("-j", "4"), ()  # one thread, four, one per core


def bits_to_bytes(bits):
    bits += "0" * (-len(bits) % 8)
    return bytes(int(bits[i:i + 8], 2) for i in range(0, len(bits), 8))


def reaching_stream(matches, distance_class):
    """One block of `matches` matches of 256 bytes, every one the same symbol
    and the same distance class (codes of one symbol: no bits per match), so
    that the very first match reaches before the member's first byte. Class 1
    is a distance of 2 bytes; class c > 1 has c - 1 extra bits, all zero here
    (a distance of 2^(c-1) + 1)."""
    field = lambda value, width: format(value, "0%db" % width)  # noqa: E731
    bits = (field(matches, 16)
            + field(0, 5) + field(0, 5)       # length code: one symbol, unused
            + field(0, 9) + field(509, 9)     # symbol code: one symbol, a match of 256
            + field(0, 4) + field(distance_class, 4))  # distance code: one class
    bits += "0" * ((distance_class - 1) * matches if distance_class > 1 else 0)
    return bits_to_bytes(bits) + redlib.LOOKAHEAD_SPARE


def reaching(name, matches, distance_class):
    return redlib.framed(name, reaching_stream(matches, distance_class), 256 * matches)


class Runs:
    """Runs of one command over a library with each job setting."""

    def __init__(self, test, library):
        self.test = test
        self.work = tempfile.mkdtemp()
        test.addCleanup(shutil.rmtree, self.work)
        self.path = os.path.join(self.work, "LIB.RED")
        with open(self.path, "wb") as f:
            f.write(library)

    def extract(self, *options):
        """For each job setting: exit code, messages and the files left."""
        results = []
        for jobs in JOBS:
            out = tempfile.mkdtemp(dir=self.work)
            r = rs.redtool("extract", *jobs, *options, "-d", out, self.path)
            files = {n: (rs.read(os.path.join(out, n)), os.stat(os.path.join(out, n)).st_mtime)
                     for n in sorted(os.listdir(out))}
            results.append((r.returncode, r.stdout.replace(out, "DIR"), r.stderr.replace(out, "DIR"),
                            files))
        return results

    def test_command(self):
        return [(r.returncode, r.stdout, r.stderr)
                for r in (rs.redtool("test", *jobs, self.path) for jobs in JOBS)]

    def same(self, results, what):
        for jobs, result in zip(JOBS[1:], results[1:]):
            self.test.assertEqual(result[:3], results[0][:3], "%s with %s" % (what, jobs))
            if len(result) > 3:
                self.test.assertEqual(sorted(result[3]), sorted(results[0][3]), what)
                for name in result[3]:
                    self.test.assertTrue(result[3][name] == results[0][3][name],
                                         "%s: %s differs with %s" % (what, name, jobs))


class ParallelDecoding(unittest.TestCase):
    def test_our_streams_and_jlhas_extract_alike_on_any_number_of_threads(self):
        files = rs.samples()
        library = b"".join(redlib.compressed(name, data, stream=rs.encode(data))
                           if data else redlib.stored(name, data)
                           for name, data in files.items())
        if redlib.have_jlha():
            library += b"".join(redlib.compressed("J" + name, files[name])
                                for name in ("TEXT.TXT", "CODE.BIN", "ZEROS.DAT", "RUNS.DAT",
                                             "MIXED.DAT", "S8193.DAT", "S65537.DAT"))
        runs = Runs(self, library)
        results = runs.extract("-v")
        self.assertEqual(results[0][0], 0, results[0][2])
        for name, data in files.items():
            self.assertTrue(results[0][3][name][0] == data, name)
        runs.same(results, "extract")
        tested = runs.test_command()
        self.assertEqual(tested[0][0], 0, tested[0][2])
        runs.same(tested, "test")

    def test_a_member_that_reaches_before_its_start_reads_the_previous_members_window(self):
        first = bytes((i * 7 + i // 300) % 256 for i in range(10000))
        small = b"0123456789" * 50
        cases = [
            # First in the library: the window holds zeros.
            ("first member", [reaching("R1.DAT", 4, 1)], {"R1.DAT": bytes(1024)}),
            # After a member of more than a window: its bytes at positions
            # 8190 and 8191 (distance 2), or from 4095 on (class 13: 4097 back).
            ("after a large member",
             [redlib.compressed("BIG.DAT", first, stream=rs.encode(first)),
              reaching("R1.DAT", 3, 1), reaching("R2.DAT", 2, 13)],
             {"R1.DAT": first[8190:8192] * 384, "R2.DAT": first[4095:4095 + 512]}),
            # A member shorter than the window leaves the older bytes beyond
            # its end where they were; a stored member leaves the window alone.
            ("behind a short member and a stored one",
             [redlib.compressed("BIG.DAT", first, stream=rs.encode(first)),
              redlib.compressed("SMALL.DAT", small, stream=rs.encode(small)),
              redlib.stored("PLAIN.DAT", b"stored bytes"),
              reaching("R1.DAT", 2, 1)],
             {"R1.DAT": first[8190:8192] * 256}),
        ]
        for what, members, expected in cases:
            with self.subTest(case=what):
                # Plenty of ordinary members around, so that workers run ahead.
                filler = [redlib.compressed("F%d.DAT" % i, small, stream=rs.encode(small))
                          for i in range(6)]
                runs = Runs(self, b"".join(filler[:3] + members + filler[3:]) if "first" not in what
                            else b"".join(members + filler))
                results = runs.extract()
                self.assertEqual(results[0][0], 0, results[0][2])
                for name, data in expected.items():
                    self.assertTrue(results[0][3][name][0] == data, "%s: %s" % (what, name))
                runs.same(results, what)
                runs.same(runs.test_command(), what + ", test")

    def test_a_damaged_library_fails_at_the_same_member_with_the_same_words(self):
        files = rs.samples()
        members = [redlib.compressed(name, data, stream=rs.encode(data))
                   for name, data in files.items() if len(data) > 5000]
        damaged_piece = bytearray(members[5])
        damaged_piece[redlib.RECORD_SIZE + 100] ^= 0x10
        cut_stream = members[8][:redlib.RECORD_SIZE] + members[8][redlib.RECORD_SIZE:][:-1] + b"\0"
        cases = [
            ("a failed piece check", members[:5] + [bytes(damaged_piece)] + members[6:]),
            ("a stream and a failed check",
             members[:5] + [bytes(damaged_piece)] + members[6:8] + [cut_stream] + members[9:]),
            ("a reaching member after a damaged one",
             members[:5] + [bytes(damaged_piece), reaching("R1.DAT", 2, 1)] + members[6:]),
        ]
        for what, library in cases:
            with self.subTest(case=what):
                runs = Runs(self, b"".join(library))
                results = runs.extract()
                self.assertEqual(results[0][0], 1, what)
                self.assertIn("piece", results[0][2])
                runs.same(results, what)
                kept = runs.extract("--keep-going")
                self.assertEqual(kept[0][0], 1, what)
                runs.same(kept, what + " with --keep-going")
                runs.same(runs.test_command(), what + ", test")


if __name__ == "__main__":
    unittest.main()
