// The dates the packer gives members.
#include "redtool/pack/member_date.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace {

TEST(DosDateTime, PacksLocalTimeAndHoldsItsRange) {
  setenv("TZ", "UTC", 1);
  tzset();
  struct Case {
    std::time_t when;
    uint32_t packed;
  };
  const Case cases[] = {
      {846179220, 0x21588DE0},                 // 24 October 1996, 17:47:00
      {846179221, 0x21588DE0},                 // odd seconds round down
      {0, 0x00210000},                         // before 1980: 1 January 1980
      {315532800, 0x00210000},                 // 1 January 1980 exactly
      {4354819200, 0xFF9FBF7D},                // 2108: the last second MS-DOS holds
  };
  for (const Case& c : cases) EXPECT_EQ(DosDateTime(c.when), c.packed) << c.when;
  DosTimeParts t = SplitDosDateTime(0x21588DE0);
  EXPECT_EQ(t.year, 1996u);
  EXPECT_EQ(t.month, 10u);
  EXPECT_EQ(t.day, 24u);
  EXPECT_EQ(t.hour, 17u);
  EXPECT_EQ(t.minute, 47u);
  EXPECT_EQ(t.second, 0u);
}

}  // namespace
