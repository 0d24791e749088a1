/*
 * Passes finished bytes from the buffer to the sink, and settles a last partial byte by padding it
 * or handing it back.
 */
#include "lh5enc/bit_writer.h"

void BitWriter::Drain() {
  if (used_ == 0) return;
  sink_.Write(buffer_, used_);
  bytesOut_ += used_;
  used_ = 0;
}

void BitWriter::Flush() {
  if (count_ > 0) Put(0, 8 - count_);
  Drain();
}

void BitWriter::TakeTail(uint32_t* value, unsigned* count) {
  Drain();
  *value = static_cast<uint32_t>(bits_ & ((1u << count_) - 1));
  *count = count_;
  count_ = 0;
}

void BitWriter::PutBytes(const uint8_t* bytes, size_t count) {
  if (count_ == 0) {
    // On a byte boundary the bytes pass as they are.
    Drain();
    sink_.Write(bytes, count);
    bytesOut_ += count;
    return;
  }
  for (size_t i = 0; i < count; i++) {
    // Each byte in pushes one whole byte out, so count_ stays as it was.
    bits_ = (bits_ << 8) | bytes[i];
    buffer_[used_++] = static_cast<uint8_t>(bits_ >> count_);
    if (used_ == sizeof buffer_) Drain();
  }
}
