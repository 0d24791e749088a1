/*
 * Shifts and masks convert between packed stamps and calendar fields, without range checks.
 */
#include "library/dos_time.h"

DosTimeParts SplitDosDateTime(uint32_t packed) {
  uint32_t date = packed >> 16, time = packed & 0xFFFF;
  return {1980 + (date >> 9), (date >> 5) & 15, date & 31, time >> 11, (time >> 5) & 63,
          (time & 31) * 2};
}

uint32_t PackDosDateTime(const DosTimeParts& p) {
  // Unsigned arithmetic wraps below 1980: 1979 gives year field 127, read back as 2107.
  uint32_t date = ((p.year - 1980) << 9) | (p.month << 5) | p.day;
  uint32_t time = (p.hour << 11) | (p.minute << 5) | (p.second / 2);
  return (date << 16) | time;
}
