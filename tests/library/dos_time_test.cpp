// Which packed MS-DOS dates and times are moments that exist.
#include "library/dos_time.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

// date and time packed as MS-DOS packs them, without any check.
constexpr uint32_t Packed(unsigned year, unsigned month, unsigned day, unsigned hour,
                          unsigned minute, unsigned second) {
  return ((year - 1980) << 25) | (month << 21) | (day << 16) | (hour << 11) | (minute << 5) |
         (second / 2);
}

TEST(DosDateTime, OnlyMomentsThatExistAreValid) {
  struct Case {
    const char* what;
    uint32_t packed;
    bool valid;
  };
  const Case cases[] = {
      {"24 October 1996, 17:47:00", 0x21588DE0, true},
      {"the first moment MS-DOS holds", Packed(1980, 1, 1, 0, 0, 0), true},
      {"the last moment MS-DOS holds", Packed(2107, 12, 31, 23, 59, 58), true},
      {"29 February of a leap year", Packed(1996, 2, 29, 12, 0, 0), true},
      {"29 February 2000, a leap year", Packed(2000, 2, 29, 0, 0, 0), true},
      {"all zeros: month 0, day 0", 0, false},
      {"all ones", 0xFFFFFFFF, false},
      {"30 February", Packed(1996, 2, 30, 12, 0, 0), false},
      {"29 February of a common year", Packed(1997, 2, 29, 12, 0, 0), false},
      {"29 February 2100, no leap year", Packed(2100, 2, 29, 12, 0, 0), false},
      {"31 April", Packed(1996, 4, 31, 12, 0, 0), false},
      {"month 13", Packed(1996, 13, 1, 12, 0, 0), false},
      {"day 0", Packed(1996, 5, 0, 12, 0, 0), false},
      {"hour 24", Packed(1996, 5, 1, 24, 0, 0), false},
      {"minute 60", Packed(1996, 5, 1, 23, 60, 0), false},
      {"seconds 60 (30 halved)", Packed(1996, 5, 1, 23, 59, 60), false},
      {"1996-02-30 25:61:62", Packed(1996, 2, 30, 25, 61, 62), false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsValidDosDateTime(c.packed), c.valid) << c.what;
}

}  // namespace
