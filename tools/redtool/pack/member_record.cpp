#include "redtool/pack/member_record.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "redtool/redtool_error.h"

namespace {

// Low byte first, whatever the byte order of the machine: 0x1234 is written as 34 12.
void Put16(uint8_t* at, uint16_t v) {
  at[0] = static_cast<uint8_t>(v);
  at[1] = static_cast<uint8_t>(v >> 8);
}

void Put32(uint8_t* at, uint32_t v) {
  for (int i = 0; i < 4; i++) at[i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

void EncodeMemberRecord(const MemberHeader& h, uint8_t record[kMemberRecordSize]) {
  // Clears the whole record first, so that the bytes after a short name are 0 and the output does
  // not depend on what the buffer held.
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
  // strnlen stops at the field's size, so a name that fills the field needs no ending zero.
  std::memcpy(record + kRecordNameAt, h.name, strnlen(h.name, kMemberNameBytes));
  // Must come after every field from the type on is written, since the sum is taken over those
  // bytes.
  uint16_t crc = 0xFFFF;
  Crc16Update(&crc, record + kRecordTypeAt, kRecordCheckedBytes);
  // High byte first, unlike the fields written by Put16: a sum of 0x1234 is stored as 12 34.
  record[kRecordCheckAt] = static_cast<uint8_t>(crc >> 8);
  record[kRecordCheckAt + 1] = static_cast<uint8_t>(crc);
}

DosDate ToDosDate(std::time_t when, bool utc) {
  std::tm parts{};
  bool split = utc ? gmtime_r(&when, &parts) != nullptr : localtime_r(&when, &parts) != nullptr;
  if (!split || parts.tm_year < 80) return {PackDosDateTime({1980, 1, 1, 0, 0, 0}), true};
  // Seconds are kept halved, so 58 is the last value before the minute ends.
  if (parts.tm_year > 207) return {PackDosDateTime({2107, 12, 31, 23, 59, 58}), true};
  return {PackDosDateTime({static_cast<unsigned>(parts.tm_year + 1900),
                           static_cast<unsigned>(parts.tm_mon + 1), static_cast<unsigned>(parts.tm_mday),
                           static_cast<unsigned>(parts.tm_hour), static_cast<unsigned>(parts.tm_min),
                           static_cast<unsigned>(std::min(parts.tm_sec, 59))}),
          false};
}

uint32_t DosDateTime(std::time_t when) { return ToDosDate(when, false).packed; }

DosDate MemberDate(std::time_t modified, const std::optional<std::time_t>& sourceDateEpoch) {
  if (!sourceDateEpoch) return ToDosDate(modified, false);
  // A file newer than the epoch takes the epoch's time; an older one keeps its own.
  return ToDosDate(std::min(modified, *sourceDateEpoch), true);
}

std::optional<std::time_t> SourceDateEpoch() {
  const char* text = std::getenv("SOURCE_DATE_EPOCH");
  if (text == nullptr || *text == '\0') return std::nullopt;
  // strtoll leaves errno alone on success, so a value left from an earlier call would look like an
  // overflow.
  errno = 0;
  char* end = nullptr;
  long long seconds = std::strtoll(text, &end, 10);
  // end stands at the first character not taken, so "12x" is refused at its x.
  if (*end != '\0' || errno != 0 || seconds < 0) {
    throw RedtoolError(std::string("SOURCE_DATE_EPOCH: \"") + text +
                        "\" is not a number of seconds since 1970-01-01 00:00:00 UTC",
                    true);
  }
  return static_cast<std::time_t>(seconds);
}
