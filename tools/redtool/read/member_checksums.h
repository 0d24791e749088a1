// The checksums of a member's expanded bytes that `list --checksums` shows:
// SHA-256 (the system's, system_calls.h) and CRC-32 (zlib's, the one of ZIP, 7z and PNG), so that
// a member can be compared with known hashes without extracting it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

struct MemberChecksums {
  std::string sha256;  // 64 lower-case hex digits, as sha256sum prints them
  std::string crc32;   // 8 lower-case hex digits
};

class Sha256;

class Checksummer {
 public:
  Checksummer();
  ~Checksummer();
  Checksummer(const Checksummer&) = delete;
  Checksummer& operator=(const Checksummer&) = delete;

  void Add(const uint8_t* bytes, size_t count);
  // The checksums of everything added.
  MemberChecksums Finish();

 private:
  std::unique_ptr<Sha256> sha256_;
  unsigned long crc32_;
};
