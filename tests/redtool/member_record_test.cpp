// Member records as the packer writes them, and their dates.
#include "redtool/pack/member_record.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace {

// The header fields go into the record least significant byte first: the stored size 200381 is
// 0x00030EBD, so bytes 8 to 11 read BD 0E 03 00. The name starts at byte 26, and the bytes after
// "V32.EXE" up to byte 38 are zero.
TEST(MemberRecord, WritesTheOneMemberExampleByteForByte) {
  MemberHeader h{};
  h.dateTime = 0x21588DE0;
  h.storedSize = 200381;
  h.expandedSize = 573440;
  h.aux1 = 0xFFFF;
  h.aux2 = 0x802C;
  h.aux3 = 0;
  h.aux4 = 1;
  h.storageCode = kStorageCompressed;
  std::strcpy(h.name, "V32.EXE");
  uint8_t record[kMemberRecordSize];
  EncodeMemberRecord(h, record);
  const uint8_t expected[kMemberRecordSize] = {
      0x52, 0x52, 0x01, 0x29, 0xE0, 0x8D, 0x58, 0x21, 0xBD, 0x0E, 0x03, 0x00, 0x00, 0xC0,
      0x08, 0x00, 0xFF, 0xFF, 0x2C, 0x80, 0x00, 0x00, 0x01, 0x00, 0x0B, 0x00, 'V',  '3',
      '2',  '.',  'E',  'X',  'E',  0,    0,    0,    0,    0,    0,    0x27, 0x2B};
  EXPECT_EQ(std::memcmp(record, expected, sizeof expected), 0);
}

TEST(MemberRecord, TwelveCharacterNameLeavesTheLastNameByteNul) {
  MemberHeader h{};
  std::strcpy(h.name, "VELMOTOR.EXE");
  uint8_t record[kMemberRecordSize];
  EncodeMemberRecord(h, record);
  EXPECT_EQ(std::memcmp(record + 26, "VELMOTOR.EXE", 12), 0);
  EXPECT_EQ(record[38], 0);
  // The check value makes the CRC over bytes 2 to 40 come out 0.
  uint16_t crc = 0xFFFF;
  // The 39 bytes are the whole 41-byte record less its first two. They include the check value in
  // bytes 39 and 40. The remainder comes out 0 only if that value is stored high byte first.
  Crc16Update(&crc, record + 2, 39);
  EXPECT_EQ(crc, 0);
}

TEST(DosDateTime, PacksLocalTimeAndHoldsItsRange) {
  // DosDateTime packs local time, so the zone is pinned before the fixed expectations are
  // compared. tzset makes the C library take up the changed variable.
  setenv("TZ", "UTC", 1);
  tzset();
  struct Case {
    std::time_t when;
    uint32_t packed;
  };
  // The high word 0x2158 holds year 16 after 1980, month 10 and day 24. The low word 0x8DE0 holds
  // hour 17, minute 47 and seconds in units of two. The last case is 31 December 2107, 23:59:58.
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
