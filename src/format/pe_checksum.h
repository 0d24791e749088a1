// The PE header's checksum, as Windows' CheckSumMappedFile computes it: the
// whole file as 16-bit little-endian words, added with the carries folded
// back in, the checksum field's own four bytes read as zero, then the file's
// length added. Taken run by run, so that a file need not be held whole.
#pragma once
#include <cstddef>
#include <cstdint>

class PeChecksum {
 public:
  // checksumAt: the file offset of the checksum field.
  explicit PeChecksum(uint64_t checksumAt) : checksumAt_(checksumAt) {}
  // The file's next run of bytes; every run but the last has an even length.
  void Add(const uint8_t* bytes, size_t count);
  // The checksum of the runs added so far, as the whole file.
  uint32_t Value() const;

 private:
  uint64_t checksumAt_;
  uint64_t position_ = 0;
  uint64_t sum_ = 0;
};
