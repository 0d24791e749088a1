"""Installers under Wine set to report Windows 95 or Windows NT 4.0 (the
version comes in TARVEX_WINE_VERSION, each in a prefix of its own): the
typical run, the member-count refusal, a damaged piece and the missing engine,
as the tests of the default prefix run them."""

import os
import unittest

import test_damage
import test_runs
from e2e_support import LoaderTest, engine_member

VERSION = os.environ.get("TARVEX_WINE_VERSION", "")
# The version and platform that the system reports: 1 is Windows 95 and its
# kin, 2 is Windows NT.
REPORTED = {"win95": {"windows": "4.0", "platform": "1"},
            "nt40": {"windows": "4.0", "platform": "2"}}

RUNS = [
    (test_runs.TypicalRun, "test_one_compressed_launcher_member_without_a_count"),
    (test_runs.MemberCount, "test_a_count_above_the_members_is_refused_before_anything_is_written"),
    (test_damage.Damage, "test_a_flipped_bit_in_a_compressed_piece_ends_the_run_in_the_decompressor"),
    (test_runs.MemberCount, "test_a_count_of_zero_reads_nothing_and_finds_no_engine"),
]


class ReportedVersion(LoaderTest):
    def test_the_engine_is_told_the_version_of_the_prefix(self):
        exe = self.installer(engine_member())
        record = self.assert_launched(self.run_loader(exe, args="/v"), self.launcher_form("/v"))
        self.assertEqual({key: record[key] for key in ("windows", "platform")}, REPORTED[VERSION])


def load_tests(loader, tests, pattern):
    if VERSION not in REPORTED:
        raise unittest.SkipTest(f"TARVEX_WINE_VERSION is {VERSION!r}, not one of {sorted(REPORTED)}")
    suite = unittest.TestSuite(loader.loadTestsFromTestCase(ReportedVersion))
    suite.addTests(case(name) for case, name in RUNS)
    return suite


if __name__ == "__main__":
    unittest.main()
