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
// - The window is a buffer of a machine word (BitWord: 64 bits, or 32 where
//   registers are 32 bits, as in the loader; a 64-bit buffer there would be a
//   register pair). Bytes of the current fill that lie within the allowance
//   (the "eager" bytes, from next to eagerEnd) are already read and verified,
//   so taking them early changes nothing that can be seen; the fast refill
//   loads a word's worth at a time, big-endian, whenever that many are left.
//   Both widths fetch the same bytes at the same shifts: only eager bytes are
//   ever taken early, and everything else waits for the shift that needs it.
// - Only when the eager bytes run out does a shift fetch byte by byte through
//   the input reader, and only the bytes the 16-bit window would fetch.
// - The decoder's fast loop runs while at least 16 eager bytes remain: a
//   refill then gives at least kRefillBits bits (56, or 24 with 32 bits), so
//   the loop refills at fixed points and checks nothing per bit
//   (block_decoder.cpp gives the bound). At the edges it uses the careful
//   calls below.
// The allowance that the 16-bit window would have left is worked out from the
// bits still buffered (ByteAllowanceLeft).
#pragma once
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "decompress/input.h"

// The buffer's width: the machine's word, unless a build asks for the other
// one (the tests run the decoder with both).
#if defined(TARVEX_BIT_WORD_BITS)
constexpr unsigned kBitWordBits = TARVEX_BIT_WORD_BITS;
#else
constexpr unsigned kBitWordBits = sizeof(void*) >= 8 ? 64 : 32;
#endif
static_assert(kBitWordBits == 32 || kBitWordBits == 64);
using BitWord = std::conditional_t<kBitWordBits == 64, uint64_t, uint32_t>;
// Valid bits after a fast refill, at least (a byte's worth short of the word,
// since only whole bytes are taken).
constexpr uint32_t kRefillBits = kBitWordBits - 8;

struct BitInput {
  BitWord bits;           // unconsumed stream bits, the next one in the top bit; the
                          // bits below bitCount are zero or the same bits again
                          // (a fast refill may load part of the next byte)
  uint32_t bitCount;      // valid bits in bits (at least 16 after a careful shift)
  const uint8_t* next;    // next byte of the current fill not yet loaded
  const uint8_t* eagerEnd;  // end of the bytes loadable without the input reader
  uint32_t byteAllowance;   // bytes the reader may still fetch; then zero bytes
};
extern TARVEX_PER_THREAD BitInput bitInput;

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
inline uint32_t BitsWindow() { return static_cast<uint32_t>(bitInput.bits >> (kBitWordBits - 16)); }
// The byte allowance that the 16-bit window would have left now.
uint32_t ByteAllowanceLeft();

// A word of stream bytes, the first in the top byte.
inline BitWord LoadBigEndian(const uint8_t* p) {
  BitWord word;
  std::memcpy(&word, p, sizeof word);
  if constexpr (kBitWordBits == 64)
    return __builtin_bswap64(word);
  else
    return __builtin_bswap32(word);
}

// Loads a word's worth of bytes into the buffer, keeping every bit already
// there. Only while eagerEnd - next >= sizeof(BitWord); leaves kRefillBits to
// kBitWordBits - 1 valid bits. The bytes taken are the caller's to count
// against the allowance.
inline void BitsRefillFast(BitWord& bits, uint32_t& bitCount, const uint8_t*& next) {
  bits |= LoadBigEndian(next) >> bitCount;
  uint32_t taken = (kBitWordBits - 1 - bitCount) >> 3;
  next += taken;
  bitCount += taken * 8;
}

// The shift when the buffer holds too few bits: loads a word's worth of
// eager bytes while there are that many, else one byte at a time as the
// window fetches.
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
  const uint32_t value = static_cast<uint32_t>(bitInput.bits >> (kBitWordBits - n));
  BitsShift(n);
  return value;
}
