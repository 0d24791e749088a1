// Test helpers: member records and library bytes built in memory, a scratch
// file to hold them, and the file opened through the checked file layer.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

#include "diag/fatal.h"
#include "fileio/fileio.h"
#include "format/member_record.h"

namespace testlib {

struct Member {
  std::string name;
  uint32_t storedSize;
  uint32_t expandedSize;
  uint16_t storageCode = 1;
};

// A 41-byte member record with a correct check value, dated 24 October 1996.
inline std::string Record(const Member& m) {
  MemberHeader h = {};
  h.dateTime = 0x21588DE0;
  h.storedSize = m.storedSize;
  h.expandedSize = m.expandedSize;
  h.storageCode = m.storageCode;
  m.name.copy(h.name, kMemberNameBytes);
  uint8_t record[kMemberRecordSize];
  EncodeMemberRecord(h, record);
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
