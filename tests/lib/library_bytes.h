// Test helpers: member records and library bytes built in memory, a scratch
// file to hold them, and the file opened through the checked file layer.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "diag/fatal.h"
#include "fileio/fileio.h"
#include "format/byte_order.h"
#include "format/crc16.h"
#include "format/member_record.h"

namespace testlib {

struct Member {
  std::string name;
  uint32_t storedSize;
  uint32_t expandedSize;
  uint16_t storageCode = 1;
  uint16_t aux[4] = {};
  uint8_t recordType = kMemberRecordType;  // another type still gets a right check value
};

// The record of the one-member example library, V32.EXE, compressed, 200381
// stored bytes, as its packer wrote it: written out by hand, so that the
// record writer is held to it rather than to itself.
inline const std::vector<uint8_t> kExampleRecord = {
    0x52, 0x52, 0x01, 0x29, 0xE0, 0x8D, 0x58, 0x21, 0xBD, 0x0E, 0x03, 0x00, 0x00, 0xC0,
    0x08, 0x00, 0xFF, 0xFF, 0x2C, 0x80, 0x00, 0x00, 0x01, 0x00, 0x0B, 0x00, 'V',  '3',
    '2',  '.',  'E',  'X',  'E',  0,    0,    0,    0,    0,    0,    0x27, 0x2B};

// A 41-byte member record with a correct check value, dated 24 October 1996.
inline std::string Record(const Member& m) {
  MemberHeader h = {};
  h.dateTime = 0x21588DE0;
  h.storedSize = m.storedSize;
  h.expandedSize = m.expandedSize;
  h.aux1 = m.aux[0];
  h.aux2 = m.aux[1];
  h.aux3 = m.aux[2];
  h.aux4 = m.aux[3];
  h.storageCode = m.storageCode;
  m.name.copy(h.name, kMemberNameBytes);
  uint8_t record[kMemberRecordSize];
  EncodeMemberRecord(h, record);
  if (m.recordType != kMemberRecordType) {
    record[kRecordTypeAt] = m.recordType;
    uint16_t crc = kCrc16Start;
    Crc16Update(&crc, record + kRecordTypeAt, kRecordCheckedBytes);
    WriteCheckValue(record + kRecordCheckAt, crc);
  }
  return std::string(reinterpret_cast<const char*>(record), sizeof record);
}

// A record followed by storedSize data bytes.
inline std::string StoredMember(const std::string& name, uint32_t size) {
  return Record({name, size, size}) + std::string(size, 'd');
}

// A file of the test's opened for reading with the checked open.
inline HANDLE OpenForReading(const std::string& path) {
  HANDLE h = INVALID_HANDLE_VALUE;
  EOpenFH(&h, path.c_str(), kOpenBinary, 0, "test open");
  return h;
}

inline uint32_t Position(HANDLE h) {
  return ESeekFH(h, 0, kSeekCurrent, "test", "test position");
}

}  // namespace testlib

namespace testlib {
// A regular expression that matches the text literally (death-test output).
inline std::string Literal(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (std::string(".[]{}()*+?^$|\\").find(c) != std::string::npos) out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

// What the host's message box writes to standard error for a fatal report.
inline std::string FatalBox(const std::string& message) {
  return Literal("Tarvex Error\n" + message);
}

inline const std::string kPrefix = InstallErrorPrefix;
}  // namespace testlib
