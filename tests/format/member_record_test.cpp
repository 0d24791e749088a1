// The member record's bytes, written and read back.
#include "format/member_record.h"

#include <gtest/gtest.h>

#include <cstring>

#include "format/crc16.h"
#include "lib/library_bytes.h"

namespace {

// The one-member example library's record: V32.EXE, compressed.
MemberHeader ExampleHeader() {
  // The braces zero the whole header, so the name bytes after V32.EXE are 0 in the record. The
  // record type and length stay 0 here as well, because the encoder puts in its own.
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
  return h;
}

TEST(MemberRecord, WritesTheOneMemberExampleByteForByte) {
  const MemberHeader h = ExampleHeader();
  uint8_t record[kMemberRecordSize];
  EncodeMemberRecord(h, record);
  ASSERT_EQ(testlib::kExampleRecord.size(), kMemberRecordSize);
  EXPECT_EQ(std::memcmp(record, testlib::kExampleRecord.data(), kMemberRecordSize), 0);
}

TEST(MemberRecord, TwelveCharacterNameLeavesTheLastNameByteNul) {
  MemberHeader h{};
  std::strcpy(h.name, "VELMOTOR.EXE");
  uint8_t record[kMemberRecordSize];
  EncodeMemberRecord(h, record);
  // The name field is 13 bytes, 26 to 38, so twelve characters end at byte 37.
  EXPECT_EQ(std::memcmp(record + 26, "VELMOTOR.EXE", 12), 0);
  EXPECT_EQ(record[38], 0);
  // The check value makes the CRC over bytes 2 to 40 come out 0.
  uint16_t crc = 0xFFFF;
  Crc16Update(&crc, record + 2, 39);
  EXPECT_EQ(crc, 0);
  EXPECT_TRUE(MemberRecordChecksOut(record));
}

TEST(MemberRecord, ReadsBackWhatItWrites) {
  const MemberHeader h = ExampleHeader();
  uint8_t record[kMemberRecordSize];
  EncodeMemberRecord(h, record);
  EXPECT_TRUE(BeginsMemberRecord(record));
  MemberHeader back;
  // The fill makes a field that the decoder fails to set show up as 0x55 bytes and not as a lucky
  // zero.
  std::memset(&back, 0x55, sizeof back);
  DecodeMemberRecord(record, &back);
  EXPECT_EQ(back.recordType, kMemberRecordType);
  EXPECT_EQ(back.recordLength, kMemberRecordSize);
  EXPECT_EQ(back.dateTime, h.dateTime);
  EXPECT_EQ(back.storedSize, h.storedSize);
  EXPECT_EQ(back.expandedSize, h.expandedSize);
  EXPECT_EQ(back.aux1, h.aux1);
  EXPECT_EQ(back.aux2, h.aux2);
  EXPECT_EQ(back.aux3, 0);
  EXPECT_EQ(back.aux4, 1);
  EXPECT_EQ(back.storageCode, kStorageCompressed);
  EXPECT_STREQ(back.name, "V32.EXE");
  EXPECT_EQ(back.name[kMemberNameBytes], '\0');  // the rest cleared, not left as it was
}

TEST(MemberRecord, ANameOfThirteenCharactersIsReadBackTerminated) {
  uint8_t record[kMemberRecordSize] = {};
  // Thirteen characters leave no room for a NUL in the record, so the decoder has to supply it.
  // The type, length and check value are 0 here: decoding the name does not depend on them, and a
  // caller asks BeginsMemberRecord and MemberRecordChecksOut separately.
  std::memcpy(record + kRecordNameAt, "ABCDEFGHIJKLM", kMemberNameBytes);
  MemberHeader back;
  DecodeMemberRecord(record, &back);
  EXPECT_STREQ(back.name, "ABCDEFGHIJKLM");
}

TEST(MemberRecord, ASignatureOrLengthChangedBeginsNoRecordAndAnyCheckedByteFailsTheCheck) {
  MemberHeader h{};
  std::strcpy(h.name, "A.TXT");
  uint8_t good[kMemberRecordSize];
  EncodeMemberRecord(h, good);
  for (unsigned at : {0u, 1u, 3u}) {
    uint8_t record[kMemberRecordSize];
    std::memcpy(record, good, sizeof record);
    // For byte 3 this turns the length 0x29 into 0x28.
    record[at] ^= 0x01;
    EXPECT_FALSE(BeginsMemberRecord(record)) << at;
  }
  // The loop runs through the check pair too. A CRC catches every change of a single bit, so each
  // position must fail.
  for (unsigned at = kRecordTypeAt; at < kMemberRecordSize; ++at) {
    uint8_t record[kMemberRecordSize];
    std::memcpy(record, good, sizeof record);
    record[at] ^= 0x40;
    EXPECT_FALSE(MemberRecordChecksOut(record)) << at;
  }
  // The signature is not covered by the check value.
  good[0] = 'X';
  EXPECT_TRUE(MemberRecordChecksOut(good));
}

}  // namespace
