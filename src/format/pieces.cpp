// The piece framing (see pieces.h).
#include "format/pieces.h"

#include "format/crc16.h"

uint16_t PieceCheck(const uint8_t* stream, uint32_t count) {
  uint16_t crc = kCrc16Start;
  Crc16Update(&crc, stream, count);
  return crc;
}

bool PieceChecksOut(const uint8_t* piece, uint32_t length) {
  return length >= kPieceCheckBytes && PieceCheck(piece, length) == 0;
}

uint32_t PiecesOf(uint32_t storedSize) {
  // Rounds up without adding first, so sizes near the top of 32 bits do not wrap.
  return storedSize / kPieceBytes + (storedSize % kPieceBytes != 0 ? 1 : 0);
}

uint32_t StreamBytesOf(uint32_t storedSize) {
  const uint32_t checks = PiecesOf(storedSize) * kPieceCheckBytes;
  return storedSize > checks ? storedSize - checks : 0;
}

uint64_t StoredBytesOf(uint64_t streamBytes) {
  // An empty stream still counts one piece, for its bare check pair. 4094 bytes round to 1 piece
  // and 4096 stored; 4095 take 2 and 4099.
  const uint64_t pieces = streamBytes == 0 ? 1 : (streamBytes + kPieceStreamBytes - 1) / kPieceStreamBytes;
  return streamBytes + pieces * kPieceCheckBytes;
}
