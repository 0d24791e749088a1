/*
 * Gathers stream bytes in one buffer and passes each filled piece on with its check value. Finish
 * must follow the last Write, since a partial piece goes out only there.
 */
#include "redtool/pack/piece_writer.h"

#include <algorithm>
#include <cstring>

#include "library/records.h"

uint16_t PieceCheck(const uint8_t* bytes, uint32_t count) {
  uint16_t crc = 0xFFFF;
  Crc16Update(&crc, bytes, count);
  return crc;
}

void PieceWriter::EmitPiece() {
  uint16_t crc = PieceCheck(piece_, used_);
  piece_[used_] = static_cast<uint8_t>(crc >> 8);
  piece_[used_ + 1] = static_cast<uint8_t>(crc);
  out_.Write(piece_, used_ + 2);
  stored_ += used_ + 2;
  pieces_++;
  used_ = 0;
}

void PieceWriter::Write(const uint8_t* bytes, size_t count) {
  while (count > 0) {
    size_t take = std::min<size_t>(count, kPieceStreamBytes - used_);
    std::memcpy(piece_ + used_, bytes, take);
    used_ += static_cast<unsigned>(take);
    bytes += take;
    count -= take;
    if (used_ == kPieceStreamBytes) EmitPiece();
  }
}

void PieceWriter::Finish() {
  // An empty stream still gets one piece, which is nothing but its two check bytes.
  if (used_ > 0 || pieces_ == 0) EmitPiece();
}
