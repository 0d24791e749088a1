// The compressed input reader: a member's stored bytes in fills of the input
// buffer, with the check value of every 4096-byte piece verified and removed.
//
// A fill is one read of up to the buffer's capacity (a multiple of 4096) from
// the current input segment, so the pieces of a fill are the pieces of the
// stored data. The first byte of a fill is handed out by InputRefill itself,
// taken before the check bytes are removed; a fill left empty by the removal
// hands out nothing and the next fill (or the end) answers instead. Reading
// past the allowance answers the end marker once; a second request is a coded
// condition. A coded condition (decompress_internal.h) leaves the fill empty
// and answers the end marker; once one is recorded the reader reads nothing
// more.
#pragma once
#include <cstdint>

#include "decompress/decompress.h"
#include "format/pieces.h"

constexpr int kEndMarker = -1;  // enters the bit stream as the byte 0xFF

struct CompressedInput {
  bool setUp;                  // between InputOpen and InputClose
  HANDLE handle;               // the input file, -1 while not set up
  uint8_t* buffer;             // the fills (the decompressor's inputBuffer)
  uint32_t capacity;           // its size in bytes, a multiple of 4096
  uint32_t readPosition;       // next byte of the fill to hand out
  uint32_t fillCount;          // bytes of the fill, removed check bytes excluded
  uint32_t segmentSize;        // stored bytes of the current input segment
  uint32_t segmentLeft;        // of those, still unread in the file
  uint32_t totalAllowance;     // bytes that may still be read, over all segments
  uint32_t initialAllowance;   // the allowance a new exact segment starts from
  bool endAnswered;            // the end marker has been handed out once
  uint8_t pieceChecks;         // the stored bytes carry a check pair per piece
  uint8_t escapeOnFailure;     // a failed check is code 41390, else 41391
  DecompressInputSupplier supplier;  // the next segment, when one is used up
  uint32_t piecesBefore;       // pieces of this member in earlier fills (for reports)
};
extern TARVEX_PER_THREAD CompressedInput compressedInput;

// 0, or 1 (with code 41350) when already set up.
int InputOpen(HANDLE handle, uint8_t* buffer, uint32_t capacity, uint32_t totalAllowance,
              uint32_t segmentSize, DecompressInputSupplier supplier, uint8_t pieceChecks,
              uint8_t escapeOnFailure);
// 0, or 1 when not set up.
int InputClose();
// The next fill: its first byte, or the end marker.
int InputRefill();

// The next byte (0-255), or the end marker.
inline int InputNextByte() {
  CompressedInput& in = compressedInput;
  if (in.readPosition < in.fillCount) return in.buffer[in.readPosition++];
  return InputRefill();
}
