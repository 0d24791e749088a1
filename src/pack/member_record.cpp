/*
 * Builds the fixed-size record of a member and converts times to and from the packed MS-DOS form.
 * Numbers are stored low byte first, while the check value is stored high byte first.
 */
#include "pack/member_record.h"

#include <algorithm>
#include <cstring>

namespace {

void Put16(uint8_t* at, uint16_t v) {
  at[0] = static_cast<uint8_t>(v);
  at[1] = static_cast<uint8_t>(v >> 8);
}

void Put32(uint8_t* at, uint32_t v) {
  for (int i = 0; i < 4; i++) at[i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

void EncodeMemberRecord(const MemberHeader& h, uint8_t record[kMemberRecordSize]) {
  std::memset(record, 0, kMemberRecordSize);
  record[kRecordSignatureAt] = 'R';
  record[kRecordSignatureAt + 1] = 'R';
  record[kRecordTypeAt] = kMemberRecordType;
  record[kRecordLengthAt] = static_cast<uint8_t>(kMemberRecordSize);
  Put32(record + kRecordDateTimeAt, h.dateTime);
  Put32(record + kRecordStoredSizeAt, h.storedSize);
  Put32(record + kRecordExpandedSizeAt, h.expandedSize);
  Put16(record + kRecordAuxAt, h.aux1);
  Put16(record + kRecordAuxAt + 2, h.aux2);
  Put16(record + kRecordAuxAt + 4, h.aux3);
  Put16(record + kRecordAuxAt + 6, h.aux4);
  Put16(record + kRecordStorageCodeAt, h.storageCode);
  // A name that fills the whole field needs no terminator; a shorter one is followed by the zeros
  // from memset.
  std::memcpy(record + kRecordNameAt, h.name, strnlen(h.name, kMemberNameBytes));
  uint16_t crc = 0xFFFF;
  // The checksum runs over the finished fields, so it must come after all of them are written.
  Crc16Update(&crc, record + kRecordTypeAt, kRecordCheckedBytes);
  record[kRecordCheckAt] = static_cast<uint8_t>(crc >> 8);
  record[kRecordCheckAt + 1] = static_cast<uint8_t>(crc);
}

uint32_t DosDateTime(std::time_t when) {
  std::tm parts{};
  if (localtime_r(&when, &parts) == nullptr || parts.tm_year < 80) {
    return (uint32_t{(1 << 5) | 1} << 16);
  }
  // tm_year counts from 1900, so 207 is 2107, the last year that 7 bits counted from 1980 can
  // hold.
  if (parts.tm_year > 207) {
    return (uint32_t{(127u << 9) | (12u << 5) | 31u} << 16) | ((23u << 11) | (59u << 5) | 29u);
  }
  // 15 March 2024, 13:45:31 gives date (44 << 9) | (3 << 5) | 15 = 0x586F and time (13 << 11) |
  // (45 << 5) | 15 = 0x6DAF; the odd second is lost. A leap second of 60 is taken as 59.
  uint32_t date = (static_cast<uint32_t>(parts.tm_year - 80) << 9) |
                  (static_cast<uint32_t>(parts.tm_mon + 1) << 5) | static_cast<uint32_t>(parts.tm_mday);
  uint32_t time = (static_cast<uint32_t>(parts.tm_hour) << 11) |
                  (static_cast<uint32_t>(parts.tm_min) << 5) |
                  static_cast<uint32_t>(std::min(parts.tm_sec, 59) / 2);
  return (date << 16) | time;
}

DosTimeParts SplitDosDateTime(uint32_t packed) {
  // The fields are not checked for range: a packed 0 gives month 0 and day 0 of 1980.
  uint32_t date = packed >> 16, time = packed & 0xFFFF;
  return {1980 + (date >> 9), (date >> 5) & 15, date & 31, time >> 11, (time >> 5) & 63,
          (time & 31) * 2};
}
