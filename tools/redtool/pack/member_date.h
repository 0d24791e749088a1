// The MS-DOS date and time that member records carry, from the files' times.
#pragma once
#include <cstdint>
#include <ctime>
#include <optional>

#include "library/dos_time.h"

// A time in MS-DOS packed form (date in the high 16 bits, time in the low 16,
// seconds halved), in local time as MS-DOS keeps it. Times before 1980 give
// 1 January 1980 00:00:00, times after 2107 the last representable second.
uint32_t DosDateTime(std::time_t when);

// A packed date and time, and whether the time lay outside 1980 to 2107 and
// was clamped to the nearest end.
struct DosDate {
  uint32_t packed;
  bool clamped;
  bool fromEpoch = false;  // the time was SOURCE_DATE_EPOCH's (MemberDate)
};
// In UTC, or in local time.
DosDate ToDosDate(std::time_t when, bool utc);

// A member's date from its file's time. With a SOURCE_DATE_EPOCH (the
// reproducible-builds convention) a later time becomes that time, and the
// date is taken in UTC, so that every machine writes the same bytes;
// fromEpoch then tells which time the date is.
DosDate MemberDate(std::time_t modified, const std::optional<std::time_t>& sourceDateEpoch);

// SOURCE_DATE_EPOCH from the environment; nullopt when unset or empty. The
// value is decimal digits and nothing else, as the reproducible-builds
// definition has it (no sign, no blank); anything else, or a count too large
// for a time, is a usage fault (RedtoolError) that names the variable.
std::optional<std::time_t> SourceDateEpoch();
