"""What a member record carries beside its name and sizes: its MS-DOS date
and time, shown, warned of and set on extraction only where it is a moment
that exists, in the zone -T chooses; and the four carried values aux1 to
aux4, in the JSON and in list -v."""
import calendar
import json
import os
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import redlib  # noqa: E402
import redtool_support as rs  # noqa: E402


def packed(year, month, day, hour, minute, second):
    """A date and time packed as MS-DOS packs them, with no check."""
    return ((year - 1980) << 25 | month << 21 | day << 16 | hour << 11 | minute << 5 | second // 2)


# (member name, packed value, the moment it is, or None: no moment at all)
DATES = [
    ("VALID.TXT", 0x21588DE0, (1996, 10, 24, 17, 47, 0)),
    ("LEAP.TXT", packed(1996, 2, 29, 23, 59, 58), (1996, 2, 29, 23, 59, 58)),
    ("FIRST.TXT", packed(1980, 1, 1, 0, 0, 0), (1980, 1, 1, 0, 0, 0)),
    ("ZERO.TXT", 0, None),
    ("ONES.TXT", 0xFFFFFFFF, None),
    ("FEB30.TXT", packed(1996, 2, 30, 25, 61, 62), None),
    ("COMMON.TXT", packed(1997, 2, 29, 12, 0, 0), None),
]


def iso(moment):
    return "%04d-%02d-%02dT%02d:%02d:%02d" % moment


class Dates(rs.Scratch):
    def setUp(self):
        super().setUp()
        library = b"".join(redlib.stored(name, name.encode(), date_time=value)
                           for name, value, _ in DATES)
        self.red = self.path("DATES.RED")
        rs.write(self.red, library)
        self.env = dict(os.environ, TZ="EST5")  # five hours behind UTC, no summer time

    def test_json_gives_each_valid_date_and_null_beside_the_raw_value_for_the_rest(self):
        r = rs.redtool("list", "--json", self.red)
        self.assertEqual(r.returncode, 0, r.stderr)
        members = json.loads(r.stdout)["members"]
        for (name, value, moment), m in zip(DATES, members):
            with self.subTest(name):
                self.assertEqual(m["date"], iso(moment) if moment else None)
                self.assertEqual(m["date_raw"], "0x%08X" % value)

    def test_the_listing_shows_invalid_and_the_raw_value_where_there_is_no_date(self):
        r = rs.redtool("list", self.red)
        self.assertEqual(r.returncode, 0, r.stderr)
        for name, value, moment in DATES:
            with self.subTest(name):
                row = next(line for line in r.stdout.splitlines() if line.startswith(name + " "))
                if moment:
                    self.assertIn("%04d-%02d-%02d  %02d:%02d:%02d" % moment, row)
                else:
                    self.assertIn("invalid     %08X" % value, row)

    def test_test_warns_of_each_member_without_a_date_and_keeps_its_exit_code(self):
        r = rs.redtool("test", self.red)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn("all good", r.stdout)
        warnings = [line for line in r.stderr.splitlines() if "no valid MS-DOS date" in line]
        self.assertEqual(len(warnings), 4, r.stderr)
        for (name, value, moment) in DATES:
            if not moment:
                self.assertTrue(any('"%s"' % name in w and "0x%08X" % value in w for w in warnings),
                                (name, warnings))
        r = rs.redtool("test", "-q", self.red)
        self.assertEqual((r.returncode, r.stdout), (0, ""), r.stderr)
        self.assertEqual(r.stderr.count("no valid MS-DOS date"), 4, r.stderr)

    def test_extract_sets_the_valid_dates_and_says_once_that_the_rest_keep_their_own(self):
        cases = [("local time, the default", [], 5 * 3600),
                 ("-T local", ["-T", "local"], 5 * 3600),
                 ("-T utc", ["-T", "utc"], 0),
                 ("--timestamps utc", ["--timestamps", "utc"], 0)]
        for what, option, offset in cases:
            with self.subTest(what):
                out = self.path("out-%d" % len(option) + "".join(option).replace("-", ""))
                before = time.time() - 2  # a file system's clock may step back a little
                r = subprocess.run([rs.REDTOOL, "extract", *option, "-d", out, self.red],
                                   env=self.env, capture_output=True, text=True)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(r.stderr.count("no valid MS-DOS date"), 1, r.stderr)
                self.assertIn('"ZERO.TXT"', r.stderr)
                self.assertIn("and 3 more members carry no valid MS-DOS date", r.stderr)
                for name, _, moment in DATES:
                    mtime = os.stat(os.path.join(out, name)).st_mtime
                    if moment:
                        self.assertEqual(mtime, calendar.timegm(moment + (0, 0, 0)) + offset, name)
                    else:
                        self.assertGreaterEqual(mtime, before, name)

    def test_a_zone_that_is_neither_is_a_usage_error(self):
        r = rs.redtool("extract", "-T", "mars", "-d", self.path("x"), self.red)
        self.assertEqual(r.returncode, 2, r.stderr)
        self.assertIn("local", r.stderr)
        self.assertIn("utc", r.stderr)
        self.assertFalse(os.path.exists(self.path("x")))


class CarriedValues(rs.Scratch):
    def setUp(self):
        super().setUp()
        self.aux = [(0xFFFF, 0x802C, 0, 1), (0x1234, 0xABCD, 0x0F0F, 0xFFFF)]
        library = (redlib.stored("V32.EXE", b"engine", aux=self.aux[0]) +
                   redlib.stored("DATA.DAT", b"data", aux=self.aux[1]))
        self.red = self.path("AUX.RED")
        rs.write(self.red, library)

    def test_json_carries_aux1_to_aux4_of_every_record(self):
        r = rs.redtool("list", "--json", self.red)
        self.assertEqual(r.returncode, 0, r.stderr)
        for values, m in zip(self.aux, json.loads(r.stdout)["members"]):
            self.assertEqual([m["aux%d" % i] for i in range(1, 5)], ["0x%04X" % v for v in values])

    def test_a_verbose_listing_shows_them_in_columns(self):
        r = rs.redtool("list", "-v", self.red)
        self.assertEqual(r.returncode, 0, r.stderr)
        lines = r.stdout.splitlines()
        self.assertTrue(all(column in lines[0] for column in ("Aux1", "Aux2", "Aux3", "Aux4")), lines[0])
        for name, values in zip(("V32.EXE", "DATA.DAT"), self.aux):
            row = next(line for line in lines if line.startswith(name + " "))
            self.assertEqual(row.split()[-4:], ["%04X" % v for v in values], row)
        plain = rs.redtool("list", self.red)
        self.assertNotIn("Aux1", plain.stdout)


if __name__ == "__main__":
    unittest.main()
