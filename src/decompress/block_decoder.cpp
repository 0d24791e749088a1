// The block decoder: symbols, distances and match copies into the window.
//
// Every chunk is written from position 0 of the one 8192-byte window buffer,
// and every chunk but a member's last is 8192 bytes long, so the buffer always
// holds the last 8192 output bytes: a match reaching distance bytes back from
// position r reads position (r - distance) mod 8192, which is either this
// chunk's output or still the previous chunk's.
//
// Two paths produce the same bytes and fetch the same input:
// - The fast loop (FastRun) runs while the block has symbols left and at least
//   16 eager input bytes remain (see bit_input.h): it refills at fixed points
//   (with a 64-bit buffer a refill gives at least 56 bits, more than a whole
//   match needs, symbol 16, distance class 16, extra bits 12, or three
//   literals; with a 32-bit one, 24 bits: one literal, or a part of a match),
//   so it decodes without a check per bit. Lookup entries carry the code
//   length (in the distance table with the extra bits); only codes longer
//   than the table width walk a tree (at most 4 steps for symbols, 8 for
//   distances). The loop also notes a match that reaches before the member's
//   first byte (for tools that decode members side by side).
// - The careful calls (DecodeSymbol, DecodeDistance) handle block headers and
//   the end of a fill, keeping the reader's 16-bit lookahead rule.
// Match copies in the fast loop move eight bytes at a time: a source at least
// eight bytes behind (or ahead, in the previous chunk's bytes) word for word, a
// run of one byte as a fill, a source two to seven bytes behind a word per
// `back` bytes. Each may write up to 16 bytes past the match and puts them
// back, so it runs only where those bytes lie inside the window. Everything
// else (a source that wraps the window's end, the last bytes of the window)
// goes byte by byte, as the format defines copies.
#include "decompress/block_decoder.h"

#include <cstring>

#include "decompress/bit_input.h"
#include "decompress/decode_tables.h"
#include "decompress/decompress_internal.h"

TARVEX_PER_THREAD DecoderState decoderState;

namespace {

// Copies count bytes from window position from to position to (to + count is
// at most 8192), each byte as if copied one at a time.
inline void CopyMatch(uint8_t* window, uint32_t to, uint32_t from, uint32_t count) {
  uint8_t* dst = window + to;
  if (from + count <= kLh5WindowSize) {
    const uint8_t* src = window + from;
    // Source at least eight bytes behind, or ahead (the previous chunk's
    // bytes, read before they are overwritten): whole words are exact.
    if (from >= to || to - from >= 8) {
      while (count >= 8) {
        uint64_t word;
        std::memcpy(&word, src, 8);
        std::memcpy(dst, &word, 8);
        src += 8;
        dst += 8;
        count -= 8;
      }
      while (count-- > 0) *dst++ = *src++;
      return;
    }
    if (to - from == 1) {
      std::memset(dst, *src, count);
      return;
    }
    while (count-- > 0) *dst++ = *src++;
    return;
  }
  for (uint32_t i = 0; i < count; ++i) dst[i] = window[(from + i) & kWindowMask];
}

// Produces what is owed of the current match from position r, up to n; the
// new position.
inline uint32_t CopyPending(uint8_t* window, uint32_t r, uint32_t n) {
  DecoderState& d = decoderState;
  uint32_t count = d.pendingCopy < n - r ? d.pendingCopy : n - r;
  uint32_t from = d.copyFrom & kWindowMask;
  CopyMatch(window, r, from, count);
  d.copyFrom = from + count;
  d.pendingCopy -= count;
  return r + count;
}

// Copies a match of count bytes with whole words: always two (most matches
// are short, so the loop below is rarely taken), then as many as needed. Up to
// 16 bytes past the match's end are written and then put back. The caller
// makes sure that the words stay inside the window on both sides (kWordSlack)
// and that the source is either at least eight bytes behind or ahead (the
// previous chunk's bytes): then every word reads bytes that are already final,
// as a byte-by-byte copy would.
constexpr uint32_t kWordSlack = 16;

inline void CopyWord(uint8_t* dst, const uint8_t* src) {
  uint64_t word;
  std::memcpy(&word, src, 8);
  std::memcpy(dst, &word, 8);
}

inline void CopyMatchWords(uint8_t* window, uint32_t to, uint32_t from, uint32_t count) {
  uint8_t* dst = window + to;
  const uint8_t* src = window + from;
  uint8_t* const end = dst + count;
  uint8_t beyond[kWordSlack];
  std::memcpy(beyond, end, kWordSlack);
  CopyWord(dst, src);
  CopyWord(dst + 8, src + 8);
  for (uint32_t done = 16; done < count; done += 8) CopyWord(dst + done, src + done);
  std::memcpy(end, beyond, kWordSlack);
}

// A match reaching back 1 byte: a run of that byte, eight at a time, with the
// same slack as above.
inline void FillMatchWords(uint8_t* window, uint32_t to, uint32_t count) {
  uint8_t* dst = window + to;
  uint8_t* const end = dst + count;
  uint8_t beyond[kWordSlack];
  std::memcpy(beyond, end, kWordSlack);
  const uint64_t word = 0x0101010101010101ull * dst[-1];
  std::memcpy(dst, &word, 8);
  std::memcpy(dst + 8, &word, 8);
  for (uint32_t done = 16; done < count; done += 8) std::memcpy(dst + done, &word, 8);
  std::memcpy(end, beyond, kWordSlack);
}

// A match reaching back 2 to 7 bytes, behind the destination: each word read
// from `back` bytes behind has its first `back` bytes final, so the copy
// advances by `back` per word (the rest of each word is overwritten by the
// next one, or put back past the end).
inline void CopyMatchStride(uint8_t* window, uint32_t to, uint32_t back, uint32_t count) {
  uint8_t* dst = window + to;
  uint8_t* const end = dst + count;
  uint8_t beyond[kWordSlack];
  std::memcpy(beyond, end, kWordSlack);
  do {
    CopyWord(dst, dst - back);
    dst += back;
  } while (dst < end);
  std::memcpy(end, beyond, kWordSlack);
}

// The symbol reached from a tree node, and its code length (the rare codes
// longer than the table width; out of line to keep the fast loop small).
__attribute__((noinline)) uint32_t WalkSymbol(uint32_t node, BitWord bits, uint32_t* length) {
  uint32_t s = WalkDecodeTree(node, kLh5Symbols, static_cast<uint32_t>(bits >> (kBitWordBits - 16)),
                              kSymbolTableBits);
  *length = decodeTables.symbolLengths[s];
  return s;
}
__attribute__((noinline)) uint32_t WalkDistance(uint32_t node, BitWord bits, uint32_t* length) {
  uint32_t c = WalkDecodeTree(node, kLh5DistanceClasses,
                              static_cast<uint32_t>(bits >> (kBitWordBits - 16)), kAuxTableBits);
  *length = decodeTables.auxLengths[c];
  return c;
}

// The fast loop, from position r up to n; returns where it stopped (n or
// close to it, or earlier when a block header is due or the eager bytes run
// low; the careful calls do the rest).
//
// The loop refills at fixed points, each refill giving kRefillBits bits or
// more. With a 64-bit buffer (56 bits) an iteration starts with a refill and
// decodes up to three literals from it (16 bits each at most), or a match; a
// match after literals refills once more first, since it may take 44 bits
// (symbol 16, distance class 16, extra bits 12). With a 32-bit buffer (24
// bits) an iteration is one literal, or a match with a refill before each of
// its three parts. Each refill takes at most 7 (or 3) bytes and reads a word:
// with 16 eager bytes at the start of an iteration every refill has its word,
// and at least two eager bytes remain afterwards, so that the careful calls
// top the window up without the input reader (the 16-bit window would
// already hold those bytes). An iteration takes at most three symbols and,
// when they are literals, three output bytes, so the loop runs while at least
// three of each are left and checks nothing inside an iteration.
//
// What keeps an iteration short:
// - The next entry is looked up as soon as the bits are shifted, before the
//   literal is stored, so that its load overlaps the rest of the work.
// - Entries are used as they are: the shift takes the entry (a shift uses
//   only the low bits of its count, which hold the code length), and so does
//   the bit count: bitsLeft keeps the count in its low bits only (it never
//   reaches the word's width), whatever the entries' symbol bits do above.
// - The literal test is one comparison of the entry; only entries of symbols
//   from 256 up (match lengths, tree roots) go further.
constexpr uint32_t kFastIterationBytes = 16;
constexpr uint32_t kFastIterationSymbols = 3;
constexpr uint32_t kLiteralEntryEnd = kLh5Literals << kEntryValueShift;
constexpr uint32_t kCountMask = kBitWordBits - 1;  // the count's bits in bitsLeft
constexpr bool kWideBuffer = kBitWordBits == 64;
static_assert(kLh5MaxCodeLength < kBitWordBits && kEntryLengthMask >= kCountMask / 2);

// BitsRefillFast with the count kept in the low bits of bitsLeft.
inline void RefillFastMasked(BitWord& bits, uint32_t& bitsLeft, const uint8_t*& next) {
  constexpr uint32_t kWordBytes = sizeof(BitWord);
  bits |= LoadBigEndian(next) >> (bitsLeft & kCountMask);
  next += (kWordBytes - 1) - ((bitsLeft >> 3) & (kWordBytes - 1));
  bitsLeft |= kRefillBits;  // kRefillBits + the bits of a byte left over
}

// Shifts out the code of a lookup entry.
inline void ConsumeEntry(BitWord& bits, uint32_t& bitsLeft, uint32_t entry) {
  bits <<= entry & kCountMask;
  bitsLeft -= entry;
}

uint32_t FastRun(uint8_t* window, uint32_t r, uint32_t n) {
  BitInput& in = bitInput;
  DecoderState& d = decoderState;
  uint32_t symbolsLeft = d.symbolsLeft;
  if (symbolsLeft < kFastIterationSymbols || n - r < kFastIterationSymbols ||
      in.eagerEnd - in.next < static_cast<ptrdiff_t>(kFastIterationBytes))
    return r;

  // The loop's state in locals, so that it stays in registers.
  BitWord bits = in.bits;
  uint32_t bitsLeft = in.bitCount;
  const uint8_t* next = in.next;
  const uint8_t* const fastEnd = in.eagerEnd - kFastIterationBytes;
  const uint16_t* const symbolLookup = decodeTables.symbolLookup;
  const uint16_t* const auxLookup = decodeTables.auxLookup;
  const uint32_t lastStart = n - kFastIterationSymbols;  // an iteration starts at or before

  do {
    RefillFastMasked(bits, bitsLeft, next);
    uint32_t entry = symbolLookup[bits >> (kBitWordBits - kSymbolTableBits)];
    if (entry < kLiteralEntryEnd) {
      ConsumeEntry(bits, bitsLeft, entry);
      if constexpr (!kWideBuffer) {
        window[r++] = static_cast<uint8_t>(EntryValue(entry));
        --symbolsLeft;
        continue;
      }
      const uint32_t first = EntryValue(entry);
      entry = symbolLookup[bits >> (kBitWordBits - kSymbolTableBits)];
      window[r++] = static_cast<uint8_t>(first);
      if (entry < kLiteralEntryEnd) {
        ConsumeEntry(bits, bitsLeft, entry);
        const uint32_t second = EntryValue(entry);
        entry = symbolLookup[bits >> (kBitWordBits - kSymbolTableBits)];
        window[r++] = static_cast<uint8_t>(second);
        if (entry < kLiteralEntryEnd) {
          ConsumeEntry(bits, bitsLeft, entry);
          window[r++] = static_cast<uint8_t>(EntryValue(entry));
          symbolsLeft -= 3;
          continue;
        }
        symbolsLeft -= 2;
      } else {
        symbolsLeft -= 1;
      }
      RefillFastMasked(bits, bitsLeft, next);  // the match may take 44 bits
    }

    // A match, or a code longer than the table's width (perhaps a literal).
    --symbolsLeft;
    uint32_t s = EntryValue(entry);
    uint32_t length = EntryLength(entry);
    if (__builtin_expect(s >= kLh5Symbols, 0)) s = WalkSymbol(s, bits, &length);
    bits <<= length;
    bitsLeft -= length;
    if (__builtin_expect(s < kLh5Literals, 0)) {
      window[r++] = static_cast<uint8_t>(s);
      continue;
    }

    // The distance: its class's code and extra bits in one shift, the length
    // of both being in the entry (20 bits at most, within a 32-bit refill).
    if constexpr (!kWideBuffer) RefillFastMasked(bits, bitsLeft, next);
    entry = auxLookup[bits >> (kBitWordBits - kAuxTableBits)];
    uint32_t distanceClass = EntryValue(entry);
    uint32_t distanceBits = EntryLength(entry);
    if (__builtin_expect(distanceClass >= kLh5DistanceClasses, 0)) {
      // A code longer than the table's width: 28 bits with the extra ones,
      // so the code goes first and a 32-bit buffer refills for the rest.
      distanceClass = WalkDistance(distanceClass, bits, &length);
      bits <<= length;
      bitsLeft -= length;
      if constexpr (!kWideBuffer) RefillFastMasked(bits, bitsLeft, next);
      distanceBits = Lh5DistanceExtraBits(distanceClass);
    }
    // Classes 0 and 1 are distances 1 and 2; class c above them has c - 1
    // extra bits after a leading 1 bit. (A shift by the whole width would be
    // undefined: shifting by one and then by the rest reads no bit when there
    // are no extra bits.)
    const uint32_t extraBits = Lh5DistanceExtraBits(distanceClass);
    const uint32_t base = distanceClass > 1 ? 1u << extraBits : distanceClass;
    const BitWord extraAtTop = bits << (distanceBits - extraBits);
    bits <<= distanceBits;
    bitsLeft -= distanceBits;
    const uint32_t distance =
        base + 1 + static_cast<uint32_t>((extraAtTop >> 1) >> (kBitWordBits - 1 - extraBits));
    // Past the member's first window no match reaches before its start.
    if (__builtin_expect(distance > r + d.producedBefore, 0)) d.reachedBefore = 1;

    const uint32_t matchLength = s - kLh5MatchBase;
    const uint32_t from = (r - distance) & kWindowMask;
    uint32_t count = matchLength;
    if (count > n - r) {
      // The chunk ends inside the match: the rest is the next chunk's start.
      count = n - r;
      d.pendingCopy = matchLength - count;
      d.copyFrom = from + count;
    }
    if (r + count + kWordSlack <= kLh5WindowSize && from + count + kWordSlack <= kLh5WindowSize) {
      if (from >= r || distance >= 8)
        CopyMatchWords(window, r, from, count);
      else if (distance == 1)
        FillMatchWords(window, r, count);
      else
        CopyMatchStride(window, r, distance, count);
    } else {
      CopyMatch(window, r, from, count);
    }
    r += count;
  } while (r <= lastStart && symbolsLeft >= kFastIterationSymbols && next <= fastEnd);

  in.bits = bits;
  in.bitCount = bitsLeft & kCountMask;
  in.byteAllowance -= static_cast<uint32_t>(next - in.next);
  in.next = next;
  d.symbolsLeft = symbolsLeft;
  return r;
}
}  // namespace

void DecodeStart() {
  BitsStart();
  decoderState.symbolsLeft = 0;
  decoderState.pendingCopy = 0;
  decoderState.producedBefore = 0;
  decoderState.reachedBefore = 0;
}

uint32_t DecodeSymbol() {
  DecoderState& d = decoderState;
  if (d.symbolsLeft == 0) {
    d.symbolsLeft = BitsTake(kLh5BlockSymbolsBits);
    ReadAuxLengths(kLh5LengthCodes, kLh5LengthCodeCountBits, kLh5ZeroRunAfter);
    ReadSymbolLengths();
    ReadAuxLengths(kLh5DistanceClasses, kLh5DistanceCountBits, 0);
  }
  --d.symbolsLeft;  // a stored count of 0 wraps: the codes serve to the end
  const uint32_t window = BitsWindow();
  uint32_t s = EntryValue(decodeTables.symbolLookup[window >> (16 - kSymbolTableBits)]);
  if (s >= kLh5Symbols) s = WalkDecodeTree(s, kLh5Symbols, window, kSymbolTableBits);
  BitsShift(decodeTables.symbolLengths[s]);
  return s;
}

uint32_t DecodeDistance() {
  const uint32_t window = BitsWindow();
  uint32_t c = EntryValue(decodeTables.auxLookup[window >> (16 - kAuxTableBits)]);
  if (c >= kLh5DistanceClasses) c = WalkDecodeTree(c, kLh5DistanceClasses, window, kAuxTableBits);
  BitsShift(decodeTables.auxLengths[c]);
  if (c > 1) return (1u << (c - 1)) + BitsTake(c - 1) + 1;
  return c + 1;
}

void DecodeChunk(uint32_t n, uint8_t* window) {
  DecoderState& d = decoderState;
  uint32_t r = 0;
  if (d.pendingCopy > 0) r = CopyPending(window, r, n);
  while (r < n) {
    r = FastRun(window, r, n);
    if (r >= n) break;
    BitsTopUp();
    const uint32_t s = DecodeSymbol();
    if (s < kLh5Literals) {
      window[r++] = static_cast<uint8_t>(s);
      continue;
    }
    const uint32_t distance = DecodeDistance();
    d.reachedBefore |= distance > r + d.producedBefore;
    d.pendingCopy = s - kLh5MatchBase;
    d.copyFrom = r - distance;
    r = CopyPending(window, r, n);
  }
  d.copyFrom &= kWindowMask;
  // Past the first window's worth no match can reach before the member.
  d.producedBefore = d.producedBefore + n < kLh5WindowSize ? d.producedBefore + n : kLh5WindowSize;
}
