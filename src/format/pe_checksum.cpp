/*
 * Folds words into a running sum, with position_ carrying the file offset from one Add to the
 * next.
 */
#include "format/pe_checksum.h"

void PeChecksum::Add(const uint8_t* bytes, size_t count) {
  for (size_t i = 0; i < count; i += 2) {
    const uint64_t at = position_ + i;
    if (at >= checksumAt_ && at < checksumAt_ + 4) continue;
    // An odd last byte counts as a word with a zero high byte.
    sum_ += bytes[i] | (i + 1 < count ? bytes[i + 1] << 8 : 0);
    sum_ = (sum_ & 0xFFFF) + (sum_ >> 16);
  }
  position_ += count;
}

uint32_t PeChecksum::Value() const {
  const uint64_t folded = (sum_ & 0xFFFF) + (sum_ >> 16);
  return static_cast<uint32_t>(folded + position_);
}
