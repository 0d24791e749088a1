// Test helpers: member records and library bytes built in memory, a scratch
// file to hold them, and the file opened through the checked file layer.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

#include "diag/fatal.h"
#include "fileio/fileio.h"

namespace testlib {

// CRC-16/CCITT-FALSE computed bit by bit, independent of the table the
// library code builds.
inline uint16_t Crc16(const std::string& bytes) {
  uint16_t crc = 0xFFFF;
  for (unsigned char b : bytes) {
    crc ^= static_cast<uint16_t>(b << 8);
    for (int i = 0; i < 8; ++i) crc = (crc & 0x8000) ? static_cast<uint16_t>((crc << 1) ^ 0x1021)
                                                     : static_cast<uint16_t>(crc << 1);
  }
  return crc;
}

inline void PutLE(std::string& out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

struct Member {
  std::string name;
  uint32_t storedSize;
  uint32_t expandedSize;
  uint16_t storageCode = 1;
};

// A 41-byte member record with a correct check value.
inline std::string Record(const Member& m) {
  std::string r = "RR";
  r.push_back(1);
  r.push_back(41);
  PutLE(r, 0x21588DE0, 4);
  PutLE(r, m.storedSize, 4);
  PutLE(r, m.expandedSize, 4);
  PutLE(r, 0, 8);
  PutLE(r, m.storageCode, 2);
  std::string name = m.name;
  name.resize(13, '\0');
  r += name;
  uint16_t crc = Crc16(r.substr(2));
  r.push_back(static_cast<char>(crc >> 8));
  r.push_back(static_cast<char>(crc & 0xFF));
  return r;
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
