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
