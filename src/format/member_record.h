// The library's member record: its layout, its in-memory form, and the
// reading and writing of its 41 bytes. A library is a sequence of members: a
// member record followed by storedSize data bytes. The record's numbers are
// little-endian, its check value high byte first:
//
//   offset size  field
//        0    2  signature "RR"
//        2    1  record type, 1
//        3    1  record length, 41
//        4    4  date and time, MS-DOS packed (date in the high 16 bits)
//        8    4  stored size: the data bytes that follow the record
//       12    4  expanded size: the bytes the member yields
//       16    8  four 16-bit values, carried but not interpreted
//       24    2  storage code
//       26   13  name, NUL-padded
//       39    2  CRC-16 of bytes 2 to 38; over bytes 2 to 40 it comes out 0
//
// The loader's record reader (library/records.h), redtool's writer and reader
// and the tests all go through the offsets and functions below.
#pragma once
#include <cstdint>

constexpr uint32_t kMemberRecordSize = 41;
constexpr uint8_t kMemberRecordType = 1;
constexpr unsigned kMemberNameBytes = 13;  // in the record, NUL-padded

// Where each field of the record begins.
constexpr unsigned kRecordSignatureAt = 0;
constexpr unsigned kRecordTypeAt = 2;
constexpr unsigned kRecordLengthAt = 3;
constexpr unsigned kRecordDateTimeAt = 4;
constexpr unsigned kRecordStoredSizeAt = 8;
constexpr unsigned kRecordExpandedSizeAt = 12;
constexpr unsigned kRecordAuxAt = 16;  // aux1 to aux4, two bytes each
constexpr unsigned kRecordStorageCodeAt = 24;
constexpr unsigned kRecordNameAt = 26;
constexpr unsigned kRecordCheckAt = 39;
// The bytes the check value covers: from the type up to the check value.
constexpr unsigned kRecordCheckedBytes = kRecordCheckAt - kRecordTypeAt;
// Each field ends where the next begins, the last at the end of the record.
static_assert(kRecordTypeAt == kRecordSignatureAt + 2 && kRecordLengthAt == kRecordTypeAt + 1 &&
              kRecordDateTimeAt == kRecordLengthAt + 1 &&
              kRecordStoredSizeAt == kRecordDateTimeAt + 4 &&
              kRecordExpandedSizeAt == kRecordStoredSizeAt + 4 &&
              kRecordAuxAt == kRecordExpandedSizeAt + 4 &&
              kRecordStorageCodeAt == kRecordAuxAt + 4 * 2 &&
              kRecordNameAt == kRecordStorageCodeAt + 2 &&
              kRecordCheckAt == kRecordNameAt + kMemberNameBytes &&
              kMemberRecordSize == kRecordCheckAt + 2);

// Storage codes.
constexpr uint16_t kStorageStored = 1;
constexpr uint16_t kStorageMarkedForDeletion = 9;
constexpr uint16_t kStorageCompressed = 11;

// The in-memory form of a member record.
struct MemberHeader {
  uint8_t recordType;    // record byte 2
  uint8_t recordLength;  // record byte 3
  uint32_t dateTime;     // MS-DOS date (high 16 bits) and time (low 16 bits)
  uint32_t storedSize;   // data bytes that follow the record
  uint32_t expandedSize; // bytes the member yields when extracted
  uint16_t aux1, aux2, aux3, aux4;  // carried, not interpreted
  uint16_t storageCode;
  char name[kMemberNameBytes + 1];  // always terminated
};

// The signature and the record length of a record's first four bytes: the
// bytes begin a member record (its type and check value aside).
bool BeginsMemberRecord(const uint8_t* record);
// The check value over bytes 2 to 40 of a whole record comes out right.
bool MemberRecordChecksOut(const uint8_t* record);
// The fields of a whole record, unchecked; the name NUL-terminated.
void DecodeMemberRecord(const uint8_t* record, MemberHeader* header);
// The record of a header: signature, type, length, fields, check value.
void EncodeMemberRecord(const MemberHeader& header, uint8_t record[kMemberRecordSize]);
