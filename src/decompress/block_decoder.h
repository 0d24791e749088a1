// The block decoder: a member's output, chunk by chunk, from the bit reader
// (see block_decoder.cpp for the design).
#pragma once
#include <cstdint>

#include "winapi.h"

// Carried from one DecodeChunk call to the next within a member.
struct DecoderState {
  uint32_t symbolsLeft;   // symbols left in the block; 0: a block header is due
  uint32_t pendingCopy;   // bytes of the current match not yet produced
  uint32_t copyFrom;      // window position of the next byte to copy (low 13 bits)
  uint32_t producedBefore;  // the member's bytes before this chunk, at most 8192
  uint32_t reachedBefore;   // nonzero once a match reached before the member's
                            // first byte (into what the previous member left)
  uint32_t chunkAt;         // where the chunk in progress (or the last) starts
                            // in the decoder's history
  uint32_t chunkBytes;      // that chunk's bytes made so far (all of it once done)
};
extern TARVEX_PER_THREAD DecoderState decoderState;

// Starts a member: empties the bit reader and fetches its first bits.
void DecodeStart();
// The next symbol, reading a block header first when one is due.
uint32_t DecodeSymbol();
// The distance of a match, 1 to 8192 bytes back.
uint32_t DecodeDistance();
// The next n output bytes (1 to 8192), the member's window positions 0 to
// n - 1, made in the decoder's own history: their place there, valid until
// the next call; null after a fault, which leaves the window buffer with what
// was made before the call that met it.
const uint8_t* DecodeChunk(uint32_t n, uint8_t* window);
// The window buffer as it stands after the last chunk: called when a member
// ends other than by a fault (the decoder keeps it in its history meanwhile).
void DecodePublishWindow(uint8_t* window);
