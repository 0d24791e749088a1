// The framing of a compressed member's stored data: pieces of 4096 bytes, each
// 4094 bytes of the compressed stream followed by their CRC-16, high byte
// first; the last piece holds what is left of the stream and its check pair,
// so it is 2 to 4096 bytes long. A stream whose length is a multiple of 4094
// ends with a full piece and no empty one after it; an empty stream is one
// bare check pair (FF FF, the CRC of no bytes). A reader verifies a piece by
// running the CRC over the whole piece, check pair included: it comes out 0.
#pragma once
#include <cstdint>
#include <cstring>

#include "format/byte_order.h"
#include "format/byte_sink.h"

constexpr uint32_t kPieceBytes = 4096;
constexpr uint32_t kPieceCheckBytes = 2;
constexpr uint32_t kPieceStreamBytes = kPieceBytes - kPieceCheckBytes;

// The check value of one piece's stream bytes.
uint16_t PieceCheck(const uint8_t* stream, uint32_t count);
// A whole piece of length bytes (check pair included) checks out; a piece too
// short for its check pair never does.
bool PieceChecksOut(const uint8_t* piece, uint32_t length);

// The pieces of storedSize stored bytes, the last one partial, and the
// stream bytes they hold.
uint32_t PiecesOf(uint32_t storedSize);
uint32_t StreamBytesOf(uint32_t storedSize);
// The stored size of a stream of streamBytes bytes, framed as above.
uint64_t StoredBytesOf(uint64_t streamBytes);

// Frames a stream written into it and hands the pieces on. Defined here in
// full: a class with no out-of-line virtual function has its virtual table
// in every user, so tools built with type information link it from a core
// built without.
class PieceWriter : public ByteSink {
 public:
  explicit PieceWriter(ByteSink& out) : out_(out) {}
  void Write(const uint8_t* bytes, size_t count) override {
    while (count > 0) {
      const size_t room = kPieceStreamBytes - used_;
      const size_t take = count < room ? count : room;
      std::memcpy(piece_ + used_, bytes, take);
      used_ += static_cast<uint32_t>(take);
      bytes += take;
      count -= take;
      if (used_ == kPieceStreamBytes) EmitPiece();
    }
  }
  // Writes the last piece.
  void Finish() {
    if (used_ > 0 || pieces_ == 0) EmitPiece();
  }
  // Stored bytes written so far, check bytes included.
  uint64_t StoredBytes() const { return stored_; }

 private:
  void EmitPiece() {
    WriteCheckValue(piece_ + used_, PieceCheck(piece_, used_));
    out_.Write(piece_, used_ + kPieceCheckBytes);
    stored_ += used_ + kPieceCheckBytes;
    pieces_++;
    used_ = 0;
  }

  ByteSink& out_;
  uint8_t piece_[kPieceBytes];
  uint32_t used_ = 0;
  uint64_t pieces_ = 0;
  uint64_t stored_ = 0;
};
