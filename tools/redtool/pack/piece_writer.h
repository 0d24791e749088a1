// The framing of a compressed member's stored data: pieces of 4094 stream
// bytes and a CRC-16 of them, high byte first (4096 bytes a piece); the last
// piece holds what is left, at least its two check bytes. A stream whose length
// is a multiple of 4094 ends with a full piece and no empty one after it.
#pragma once
#include <cstdint>

#include "lh5enc/bit_writer.h"

constexpr unsigned kPieceBytes = 4096;
constexpr unsigned kPieceStreamBytes = kPieceBytes - 2;

class PieceWriter : public ByteSink {
 public:
  explicit PieceWriter(ByteSink& out) : out_(out) {}
  void Write(const uint8_t* bytes, size_t count) override;
  // Writes the last piece.
  void Finish();
  // Stored bytes written so far, check bytes included.
  uint64_t StoredBytes() const { return stored_; }

 private:
  void EmitPiece();

  ByteSink& out_;
  uint8_t piece_[kPieceBytes];
  unsigned used_ = 0;
  uint64_t pieces_ = 0;
  uint64_t stored_ = 0;
};

// The check value of one piece's stream bytes (CRC-16 from 0xFFFF).
uint16_t PieceCheck(const uint8_t* bytes, uint32_t count);
