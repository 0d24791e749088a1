// Writing member records, and the MS-DOS date and time they carry.
#pragma once
#include <cstdint>
#include <ctime>

#include "library/records.h"

// The 41-byte record of a header, laid out as records.h shows, its check
// value computed.
void EncodeMemberRecord(const MemberHeader& header, uint8_t record[kMemberRecordSize]);

// A time in MS-DOS packed form (date in the high 16 bits, time in the low 16,
// seconds halved), in local time as MS-DOS keeps it. Times before 1980 give
// 1 January 1980 00:00:00, times after 2107 the last representable second.
uint32_t DosDateTime(std::time_t when);

// The parts of a packed date and time.
struct DosTimeParts {
  unsigned year, month, day, hour, minute, second;
};
DosTimeParts SplitDosDateTime(uint32_t packed);
