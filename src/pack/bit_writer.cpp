/*
 * Empties buffered bytes into the sink; leftover bits are zero-padded or handed over.
 */
#include "pack/bit_writer.h"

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
  // Cleared so that a later Flush does not pad bits already handed over.
  count_ = 0;
}
