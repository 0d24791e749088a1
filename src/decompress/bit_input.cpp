// The bit reader (see bit_input.h for the design).
#include "decompress/bit_input.h"

#include "decompress/decompress_internal.h"

TARVEX_PER_THREAD BitInput bitInput;

namespace {
constexpr uint32_t kLookahead = 16;  // bits the window holds after every shift

// The eager bytes: the rest of the current fill, within the allowance.
void FindEagerBytes() {
  CompressedInput& in = compressedInput;
  BitInput& b = bitInput;
  if (in.buffer == nullptr) {
    b.next = b.eagerEnd = nullptr;
    return;
  }
  uint32_t left = in.fillCount > in.readPosition ? in.fillCount - in.readPosition : 0;
  if (left > b.byteAllowance) left = b.byteAllowance;
  b.next = in.buffer + in.readPosition;
  b.eagerEnd = b.next + left;
}

// One more byte into the buffer, as the window would fetch it: an eager byte,
// else through the input reader (which may read the next fill), or a zero byte
// once the allowance is used up.
void LoadOneByte() {
  BitInput& b = bitInput;
  uint32_t byte;
  if (b.next < b.eagerEnd) {
    byte = *b.next++;
    --b.byteAllowance;
  } else if (b.byteAllowance == 0) {
    byte = 0;
  } else {
    --b.byteAllowance;
    CompressedInput& in = compressedInput;
    if (in.buffer) in.readPosition = static_cast<uint32_t>(b.next - in.buffer);
    byte = static_cast<uint32_t>(InputNextByte()) & 0xFF;
    FindEagerBytes();
  }
  // Clear what lies below the valid bits before adding the byte there.
  b.bits &= ~(~BitWord{0} >> b.bitCount);
  b.bits |= static_cast<BitWord>(byte) << (kBitWordBits - 8 - b.bitCount);
  b.bitCount += 8;
}
}  // namespace

TARVEX_COLD void BitsStart() {
  BitInput& b = bitInput;
  b.bits = 0;
  b.bitCount = 0;
  FindEagerBytes();
  BitsShift(0);  // tops the empty window up: fetches the first two bytes
}

void BitsShiftRefilling(uint32_t n) {
  BitInput& b = bitInput;
  // A byte is added only while a whole one fits, so a 32-bit buffer cannot
  // hold 16 bits ahead of a shift above 9: such a shift is made in steps,
  // which fetch the same bytes in the same order (each step fetches only
  // bytes that the whole shift needs too).
  constexpr uint32_t kLongestShift = kBitWordBits - 7 - kLookahead;
  while (n > kLongestShift) {
    BitsShiftRefilling(kLongestShift);
    n -= kLongestShift;
  }
  if (b.eagerEnd - b.next >= static_cast<ptrdiff_t>(sizeof(BitWord))) {
    const uint8_t* before = b.next;
    BitsRefillFast(b.bits, b.bitCount, b.next);
    b.byteAllowance -= static_cast<uint32_t>(b.next - before);
  }
  while (b.bitCount < n + kLookahead) LoadOneByte();
  b.bits <<= n;
  b.bitCount -= n;
}

void BitsTopUp() {
  while (bitInput.bitCount < kLookahead) LoadOneByte();
}

TARVEX_COLD uint32_t ByteAllowanceLeft() {
  BitInput& b = bitInput;
  // The fast loop may leave fewer than 16 bits; the window would already hold
  // the eager bytes that make them up, so take them (this reads nothing).
  while (b.bitCount < kLookahead && b.next < b.eagerEnd) LoadOneByte();
  if (b.bitCount < kLookahead) return b.byteAllowance;
  // Whole bytes beyond the 16 bits ahead were loaded early; the window would
  // not have fetched them yet. Early loads are eager bytes, each of which took
  // one byte of the allowance.
  return b.byteAllowance + (b.bitCount - kLookahead) / 8;
}
