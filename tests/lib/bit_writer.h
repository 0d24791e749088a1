// A bit writer for test streams: fields most significant bit first, bytes in
// order, as the compressed stream format and the bit reader take them.
#pragma once
#include <cstdint>
#include <vector>

struct BitWriter {
  std::vector<uint8_t> bytes;
  uint32_t bitsInLast = 8;  // bits used in the last byte (8: start a new one)

  // The low `width` bits of value, most significant first (width 0 to 32).
  void Put(uint32_t value, uint32_t width) {
    for (uint32_t i = width; i-- > 0;) {
      if (bitsInLast == 8) {
        bytes.push_back(0);
        bitsInLast = 0;
      }
      if ((value >> i) & 1) bytes.back() |= static_cast<uint8_t>(0x80 >> bitsInLast);
      ++bitsInLast;
    }
  }
  // A run of count bits of the same value.
  void PutRun(bool one, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) Put(one ? 1 : 0, 1);
  }
  uint64_t BitCount() const { return bytes.size() * 8 - (8 - bitsInLast); }
  // Zero bits up to the next byte boundary.
  void PadToByte() {
    if (bitsInLast != 8) Put(0, 8 - bitsInLast);
  }
};
