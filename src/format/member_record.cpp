// The member record's bytes (see member_record.h).
#include "format/member_record.h"

#include "format/byte_order.h"
#include "format/crc16.h"

// Reads nothing past byte 3, so four bytes at hand are enough to call it.
bool BeginsMemberRecord(const uint8_t* record) {
  return record[kRecordSignatureAt] == 'R' && record[kRecordSignatureAt + 1] == 'R' &&
         record[kRecordLengthAt] == kMemberRecordSize;
}

bool MemberRecordChecksOut(const uint8_t* record) {
  uint16_t crc = kCrc16Start;
  // Running the CRC on through its own value, high byte first, brings it to 0 when the 37 bytes
  // before it are intact; this works because the CRC has no final inversion.
  Crc16Update(&crc, record + kRecordTypeAt, kRecordCheckedBytes + 2);  // check value too
  return crc == 0;
}

void DecodeMemberRecord(const uint8_t* record, MemberHeader* header) {
  header->recordType = record[kRecordTypeAt];
  header->recordLength = record[kRecordLengthAt];
  header->dateTime = ReadLe32(record + kRecordDateTimeAt);
  header->storedSize = ReadLe32(record + kRecordStoredSizeAt);
  header->expandedSize = ReadLe32(record + kRecordExpandedSizeAt);
  header->aux1 = ReadLe16(record + kRecordAuxAt);
  header->aux2 = ReadLe16(record + kRecordAuxAt + 2);
  header->aux3 = ReadLe16(record + kRecordAuxAt + 4);
  header->aux4 = ReadLe16(record + kRecordAuxAt + 6);
  header->storageCode = ReadLe16(record + kRecordStorageCodeAt);
  const uint8_t* name = record + kRecordNameAt;
  unsigned i = 0;
  for (; i < kMemberNameBytes && name[i] != 0; ++i) header->name[i] = static_cast<char>(name[i]);
  // Goes one past the record's field: a name of all 13 characters gets its NUL at index 13, a
  // shorter one is filled with NULs from its end.
  for (; i <= kMemberNameBytes; ++i) header->name[i] = '\0';
}

void EncodeMemberRecord(const MemberHeader& h, uint8_t record[kMemberRecordSize]) {
  record[kRecordSignatureAt] = 'R';
  record[kRecordSignatureAt + 1] = 'R';
  // Type and length come from the constants, not from the header, so a decoded record of another
  // type does not come back unchanged.
  record[kRecordTypeAt] = kMemberRecordType;
  record[kRecordLengthAt] = static_cast<uint8_t>(kMemberRecordSize);
  WriteLe32(record + kRecordDateTimeAt, h.dateTime);
  WriteLe32(record + kRecordStoredSizeAt, h.storedSize);
  WriteLe32(record + kRecordExpandedSizeAt, h.expandedSize);
  WriteLe16(record + kRecordAuxAt, h.aux1);
  WriteLe16(record + kRecordAuxAt + 2, h.aux2);
  WriteLe16(record + kRecordAuxAt + 4, h.aux3);
  WriteLe16(record + kRecordAuxAt + 6, h.aux4);
  WriteLe16(record + kRecordStorageCodeAt, h.storageCode);
  // The name NUL-padded: what follows its end in the header is not copied.
  bool ended = false;
  for (unsigned i = 0; i < kMemberNameBytes; ++i) {
    // Once set, ended stays set and the header's name is read no further. A name of 13 characters
    // fills the field and leaves no NUL in the record.
    ended = ended || h.name[i] == '\0';
    record[kRecordNameAt + i] = ended ? 0 : static_cast<uint8_t>(h.name[i]);
  }
  uint16_t crc = kCrc16Start;
  // Comes after every field is written, since it covers the type up to the name's last byte; the
  // signature stays outside.
  Crc16Update(&crc, record + kRecordTypeAt, kRecordCheckedBytes);
  WriteCheckValue(record + kRecordCheckAt, crc);
}
