#include "library/dos_time.h"

DosTimeParts SplitDosDateTime(uint32_t packed) {
  uint32_t date = packed >> 16, time = packed & 0xFFFF;
  return {1980 + (date >> 9), (date >> 5) & 15, date & 31, time >> 11, (time >> 5) & 63,
          (time & 31) * 2};
}

bool IsValidDosDateTime(uint32_t packed) {
  const DosTimeParts t = SplitDosDateTime(packed);
  // Every year 1980 to 2107 that four divides is a leap year but 2100.
  const bool leap = t.year % 4 == 0 && t.year != 2100;
  static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (t.month < 1 || t.month > 12) return false;
  const unsigned days = kDays[t.month - 1] + (t.month == 2 && leap ? 1 : 0);
  return t.day >= 1 && t.day <= days && t.hour < 24 && t.minute < 60 && t.second < 60;
}

uint32_t PackDosDateTime(const DosTimeParts& p) {
  // Unsigned arithmetic wraps below 1980: 1979 gives year field 127, read back as 2107.
  uint32_t date = ((p.year - 1980) << 9) | (p.month << 5) | p.day;
  uint32_t time = (p.hour << 11) | (p.minute << 5) | (p.second / 2);
  return (date << 16) | time;
}
