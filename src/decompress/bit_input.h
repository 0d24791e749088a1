// The bit reader: the compressed stream as bit fields, most significant bit
// first.
//
// Design. The reader behaves exactly as a 16-bit window that is topped up one
// byte at a time: after every shift it has fetched just enough bytes to hold
// the next 16 bits, each fetch taking one byte of the byte allowance (or a zero
// byte once the allowance is used up). What a fetch does beyond handing out a
// byte of the current fill (reading the next fill, checking its pieces,
// answering the end, reporting) therefore happens at the same shift as it
// would in that window.
//
// Inside that rule the reader is fast:
// - The window is a 64-bit buffer. Bytes of the current fill that lie within
//   the allowance (the "eager" bytes, from next to eagerEnd) are already read
//   and verified, so taking them early changes nothing that can be seen; the
//   fast refill loads eight at a time, big-endian, whenever eight are left.
// - Only when the eager bytes run out does a shift fetch byte by byte through
//   the input reader, and only the bytes the 16-bit window would fetch.
// - The decoder's fast loop runs while at least 16 eager bytes remain: a
//   refill then gives at least 56 bits, more than a symbol, a distance class
//   and its extra bits take together (16 + 16 + 12 = 44), so the loop checks
//   nothing per bit (block_decoder.cpp gives the bound). At the edges it uses
//   the careful calls below.
// The allowance that the 16-bit window would have left is worked out from the
// bits still buffered (ByteAllowanceLeft).
#pragma once
#include <cstdint>
#include <cstring>

#include "decompress/input.h"

struct BitInput {
  uint64_t bits;          // unconsumed stream bits, the next one in bit 63; the
                          // bits below bitCount are zero or the same bits again
                          // (a fast refill may load part of the next byte)
  uint32_t bitCount;      // valid bits in bits (at least 16 after a careful shift)
  const uint8_t* next;    // next byte of the current fill not yet loaded
  const uint8_t* eagerEnd;  // end of the bytes loadable without the input reader
  uint32_t byteAllowance;   // bytes the reader may still fetch; then zero bytes
};
extern BitInput bitInput;

// Empties the reader and fetches the first 16 bits.
void BitsStart();
// Discards the next n bits (0 to 17), keeping 16 bits ahead.
inline void BitsShift(uint32_t n);
// The next n bits (0 to 16) as a number, then discarded.
inline uint32_t BitsTake(uint32_t n);
// Makes sure 16 bits are ahead again after the fast loop, which may leave
// fewer (the bytes it takes are eager ones, which the window holds already).
void BitsTopUp();
// The next 16 bits, the next bit in bit 15.
inline uint32_t BitsWindow() { return static_cast<uint32_t>(bitInput.bits >> 48); }
// The byte allowance that the 16-bit window would have left now.
uint32_t ByteAllowanceLeft();

// Loads eight bytes into the buffer, keeping every bit already there. Only
// while eagerEnd - next >= 8; leaves 56 to 63 valid bits. The bytes taken are
// the caller's to count against the allowance.
inline void BitsRefillFast(uint64_t& bits, uint32_t& bitCount, const uint8_t*& next) {
  uint64_t word;
  std::memcpy(&word, next, sizeof word);
  word = __builtin_bswap64(word);
  bits |= word >> bitCount;
  uint32_t taken = (63 - bitCount) >> 3;
  next += taken;
  bitCount += taken * 8;
}

// The shift when the buffer holds too few bits: loads eight eager bytes at a
// time while there are eight, else one byte at a time as the window fetches.
void BitsShiftRefilling(uint32_t n);

inline void BitsShift(uint32_t n) {
  BitInput& b = bitInput;
  if (__builtin_expect(b.bitCount < n + 16, 0)) {
    BitsShiftRefilling(n);
    return;
  }
  b.bits <<= n;
  b.bitCount -= n;
}

inline uint32_t BitsTake(uint32_t n) {
  if (n == 0) return 0;
  const uint32_t value = static_cast<uint32_t>(bitInput.bits >> (64 - n));
  BitsShift(n);
  return value;
}
