// The MS-DOS date and time a member record carries: the date in the high 16
// bits (years since 1980 in 7 bits, month, day), the time in the low 16
// (hours, minutes, seconds halved). Read by redtool's listing and extraction,
// written by its packer.
#pragma once
#include <cstdint>

struct DosTimeParts {
  unsigned year, month, day, hour, minute, second;
};

// The parts of a packed date and time.
DosTimeParts SplitDosDateTime(uint32_t packed);

// True when the packed value is a moment that exists: a month of 1 to 12, a
// day the month has (29 February in leap years only), hours below 24,
// minutes and seconds below 60. MS-DOS never wrote anything else; a record
// that carries 0, all ones or damaged bytes there carries no date.
bool IsValidDosDateTime(uint32_t packed);

// The packed form of parts that lie in 1980 to 2107 (an odd second is
// rounded down).
uint32_t PackDosDateTime(const DosTimeParts& parts);
