// Writes fields most significant bit first, as the LH5 stream reads them, and
// hands whole bytes to a sink.
#pragma once
#include <cstddef>
#include <cstdint>

#include "format/byte_sink.h"

class BitWriter {
 public:
  explicit BitWriter(ByteSink& sink) : sink_(sink) {}
  // Appends the low width bits of value (width 0 to 32).
  void Put(uint32_t value, unsigned width) {
    if (width == 0) return;
    bits_ = (bits_ << width) | (value & ((uint64_t{1} << width) - 1));
    count_ += width;
    while (count_ >= 8) {
      count_ -= 8;
      buffer_[used_++] = static_cast<uint8_t>(bits_ >> count_);
      if (used_ == sizeof buffer_) Drain();
    }
  }
  // Appends whole bytes, each as an 8-bit field.
  void PutBytes(const uint8_t* bytes, size_t count);
  // Pads the last byte with zero bits and passes everything on.
  void Flush();
  // Passes the whole bytes on and hands back the bits of a last partial byte
  // (fewer than 8, in the low bits of *value), which leave the writer.
  void TakeTail(uint32_t* value, unsigned* count);
  // Bits written so far, padding included.
  uint64_t BitCount() const { return bytesOut_ * 8 + used_ * 8 + count_; }

 private:
  void Drain();

  ByteSink& sink_;
  uint64_t bits_ = 0;     // pending bits, the newest at the bottom
  unsigned count_ = 0;    // how many of them (below 8 between calls)
  uint8_t buffer_[4096];  // finished bytes not yet handed on
  size_t used_ = 0;
  uint64_t bytesOut_ = 0;
};
