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
//   literals; with a 32-bit one, 24 bits: two literals, or a part of a
//   match), so it decodes without a check per bit. Each width has a loop of
//   its own (FastRunWide, FastRunNarrow): the 32-bit one is cut to what fits
//   the registers of 32-bit x86. Lookup entries carry the code
//   length (in the distance table with the extra bits); only codes longer
//   than the table width walk a tree (at most 4 steps for symbols, 8 for
//   distances). The loop also notes a match that reaches before the member's
//   first byte (for tools that decode members side by side).
// - The careful calls (DecodeSymbol, DecodeDistance) handle block headers and
//   the end of a fill, keeping the reader's 16-bit lookahead rule.
// Match copies in the fast loop move a machine word (8 bytes, or 4) at a time:
// a source at least a word behind (or ahead, in the previous chunk's bytes)
// word for word, a run of one byte as a fill, a source closer behind a word
// per `back` bytes. Each may write up to two words past the match and puts
// them back, so it runs only where those bytes lie inside the window. Everything
// else (a source that wraps the window's end, the last bytes of the window)
// goes byte by byte, as the format defines copies.
#include "decompress/block_decoder.h"

#include <array>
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

// Copies a match of count bytes with whole machine words (CopyWord: 8 bytes,
// or 4 where registers are 32 bits): always two (most matches are short, so
// the loop below is rarely taken), then as many as needed. Up to two words
// past the match's end are written and then put back. The caller makes sure
// that the words stay inside the window on both sides (kWordSlack) and that
// the source is either at least a word behind or ahead (the previous chunk's
// bytes): then every word reads bytes that are already final, as a
// byte-by-byte copy would.
using CopyWordType = BitWord;
constexpr uint32_t kCopyWordBytes = sizeof(CopyWordType);
constexpr uint32_t kWordSlack = 2 * kCopyWordBytes;

inline void CopyWord(uint8_t* dst, const uint8_t* src) {
  CopyWordType word;
  std::memcpy(&word, src, kCopyWordBytes);
  std::memcpy(dst, &word, kCopyWordBytes);
}

inline void CopyMatchWords(uint8_t* window, uint32_t to, uint32_t from, uint32_t count) {
  uint8_t* dst = window + to;
  const uint8_t* src = window + from;
  uint8_t* const end = dst + count;
  uint8_t beyond[kWordSlack];
  std::memcpy(beyond, end, kWordSlack);
  CopyWord(dst, src);
  CopyWord(dst + kCopyWordBytes, src + kCopyWordBytes);
  for (uint32_t done = kWordSlack; done < count; done += kCopyWordBytes)
    CopyWord(dst + done, src + done);
  std::memcpy(end, beyond, kWordSlack);
}

// A match reaching back 1 byte: a run of that byte, a word at a time, with
// the same slack as above.
inline void FillMatchWords(uint8_t* window, uint32_t to, uint32_t count) {
  uint8_t* dst = window + to;
  uint8_t* const end = dst + count;
  uint8_t beyond[kWordSlack];
  std::memcpy(beyond, end, kWordSlack);
  const CopyWordType word = static_cast<CopyWordType>(0x0101010101010101ull) * dst[-1];
  std::memcpy(dst, &word, kCopyWordBytes);
  std::memcpy(dst + kCopyWordBytes, &word, kCopyWordBytes);
  for (uint32_t done = kWordSlack; done < count; done += kCopyWordBytes)
    std::memcpy(dst + done, &word, kCopyWordBytes);
  std::memcpy(end, beyond, kWordSlack);
}

// A match reaching back 2 bytes to a word less one, behind the destination:
// each word read from `back` bytes behind has its first `back` bytes final,
// so the copy advances by `back` per word (the rest of each word is
// overwritten by the next one, or put back past the end).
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

// Per distance class: the distance without its extra bits (classes 0 and 1
// are distances 1 and 2; class c above them is 2^(c-1) + 1 and up), and the
// mask of its extra bits.
constexpr auto kDistanceBase = [] {
  std::array<uint32_t, kLh5DistanceClasses> base{};
  for (uint32_t c = 0; c < kLh5DistanceClasses; ++c) base[c] = (c > 1 ? 1u << (c - 1) : c) + 1;
  return base;
}();
constexpr auto kDistanceExtraMask = [] {
  std::array<uint32_t, kLh5DistanceClasses> mask{};
  for (uint32_t c = 0; c < kLh5DistanceClasses; ++c) mask[c] = (1u << Lh5DistanceExtraBits(c)) - 1;
  return mask;
}();

// The distance after a match's symbol: its class's code and extra bits in one
// shift, the length of both being in the entry (20 bits at most, within a
// 32-bit refill). A 32-bit buffer refills before it.
inline uint32_t DecodeFastDistance(BitWord& bits, uint32_t& bitsLeft, const uint8_t*& next) {
  if constexpr (!kWideBuffer) RefillFastMasked(bits, bitsLeft, next);
  const uint32_t entry = decodeTables.auxLookup[bits >> (kBitWordBits - kAuxTableBits)];
  uint32_t distanceClass = EntryValue(entry);
  uint32_t distanceBits = EntryLength(entry);
  if (__builtin_expect(distanceClass >= kLh5DistanceClasses, 0)) {
    // A code longer than the table's width: 28 bits with the extra ones,
    // so the code goes first and a 32-bit buffer refills for the rest.
    uint32_t length;
    distanceClass = WalkDistance(distanceClass, bits, &length);
    bits <<= length;
    bitsLeft -= length;
    if constexpr (!kWideBuffer) RefillFastMasked(bits, bitsLeft, next);
    distanceBits = Lh5DistanceExtraBits(distanceClass);
  }
  // The extra bits end where the shift ends: the top distanceBits bits
  // brought down (in two steps, so that no shift is by the whole width),
  // masked to the class's extra bits.
  const uint32_t extra = static_cast<uint32_t>((bits >> (kBitWordBits - 1 - distanceBits)) >> 1) &
                         kDistanceExtraMask[distanceClass];
  bits <<= distanceBits;
  bitsLeft -= distanceBits;
  return kDistanceBase[distanceClass] + extra;
}

// Copies a match of matchLength bytes reaching distance back from position r,
// up to n (what is left over is owed to the next chunk); the new position.
inline uint32_t CopyFastMatch(uint8_t* window, uint32_t r, uint32_t n, uint32_t matchLength,
                              uint32_t distance) {
  DecoderState& d = decoderState;
  // Past the member's first window no match reaches before its start.
  if (__builtin_expect(distance > r + d.producedBefore, 0)) d.reachedBefore = 1;
  const uint32_t from = (r - distance) & kWindowMask;
  uint32_t count = matchLength;
  if (count > n - r) {
    // The chunk ends inside the match: the rest is the next chunk's start.
    count = n - r;
    d.pendingCopy = matchLength - count;
    d.copyFrom = from + count;
  }
  if (r + count + kWordSlack <= kLh5WindowSize && from + count + kWordSlack <= kLh5WindowSize) {
    if (from >= r || distance >= kCopyWordBytes)
      CopyMatchWords(window, r, from, count);
    else if (distance == 1)
      FillMatchWords(window, r, count);
    else
      CopyMatchStride(window, r, distance, count);
  } else {
    CopyMatch(window, r, from, count);
  }
  return r + count;
}

// Writes the loop's state back to the reader and the decoder.
inline void EndFastRun(BitWord bits, uint32_t bitsLeft, const uint8_t* next,
                       uint32_t symbolsLeft) {
  BitInput& in = bitInput;
  in.bits = bits;
  in.bitCount = bitsLeft & kCountMask;
  in.byteAllowance -= static_cast<uint32_t>(next - in.next);
  in.next = next;
  decoderState.symbolsLeft = symbolsLeft;
}

// The loop for a 64-bit buffer.
uint32_t FastRunWide(uint8_t* window, uint32_t r, uint32_t n) {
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
  const uint32_t lastStart = n - kFastIterationSymbols;  // an iteration starts at or before

  do {
    RefillFastMasked(bits, bitsLeft, next);
    uint32_t entry = symbolLookup[bits >> (kBitWordBits - kSymbolTableBits)];
    if (entry < kLiteralEntryEnd) {
      ConsumeEntry(bits, bitsLeft, entry);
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
    const uint32_t distance = DecodeFastDistance(bits, bitsLeft, next);
    r = CopyFastMatch(window, r, n, s - kLh5MatchBase, distance);
  } while (r <= lastStart && symbolsLeft >= kFastIterationSymbols && next <= fastEnd);

  EndFastRun(bits, bitsLeft, next, symbolsLeft);
  return r;
}

// The loop for a 32-bit buffer, kept small so that the buffer, its count,
// the input and output pointers stay in the seven registers of 32-bit x86.
// A refill gives at least 24 bits, enough for two literals whose codes are in
// the table (12 bits each at most; a longer code is a tree entry, which is not
// a literal entry), so literals go two per refill; after one literal the 12
// bits left still hold a symbol in the table. A match refills before its
// distance (and a code longer than the table's before its walk).
//
// The symbol and output limits are kept as one: a run covers min(symbols
// left, bytes left) symbols and ends at runEnd, kept so that runEnd - out is
// the run's symbols still to come (a literal moves out by one; a match of
// length bytes moves runEnd by length - 1, up to the chunk's end, the
// symbols cut off being given back). An iteration takes at most two symbols,
// so it starts only while two are left.
uint32_t FastRunNarrow(uint8_t* window, uint32_t r, uint32_t n) {
  BitInput& in = bitInput;
  DecoderState& d = decoderState;
  uint32_t symbolsLeft = d.symbolsLeft;
  if (in.eagerEnd - in.next < static_cast<ptrdiff_t>(kFastIterationBytes)) return r;

  BitWord bits = in.bits;
  uint32_t bitsLeft = in.bitCount;
  const uint8_t* next = in.next;
  const uint8_t* const fastEnd = in.eagerEnd - kFastIterationBytes;
  const uint16_t* const symbolLookup = decodeTables.symbolLookup;
  uint8_t* out = window + r;
  uint8_t* const outEnd = window + n;

  for (;;) {
    const uint32_t room = static_cast<uint32_t>(outEnd - out);
    const uint32_t runSymbols = symbolsLeft < room ? symbolsLeft : room;
    if (runSymbols < 2 || next > fastEnd) break;
    symbolsLeft -= runSymbols;  // what is not used comes back
    uint8_t* runLast = out + runSymbols - 1;  // runEnd - 1: two symbols left before it
    do {
      RefillFastMasked(bits, bitsLeft, next);
      uint32_t entry = symbolLookup[bits >> (kBitWordBits - kSymbolTableBits)];
      if (entry < kLiteralEntryEnd) {
        ConsumeEntry(bits, bitsLeft, entry);
        const uint32_t first = EntryValue(entry);
        entry = symbolLookup[bits >> (kBitWordBits - kSymbolTableBits)];
        *out++ = static_cast<uint8_t>(first);
        if (entry < kLiteralEntryEnd) {
          ConsumeEntry(bits, bitsLeft, entry);
          *out++ = static_cast<uint8_t>(EntryValue(entry));
          continue;
        }
        // At least 12 bits are left, enough for a symbol in the table; a
        // longer code refills before its walk.
      }
      uint32_t s = EntryValue(entry);
      uint32_t length = EntryLength(entry);
      if (__builtin_expect(s >= kLh5Symbols, 0)) {
        RefillFastMasked(bits, bitsLeft, next);
        s = WalkSymbol(s, bits, &length);
      }
      bits <<= length;
      bitsLeft -= length;
      if (__builtin_expect(s < kLh5Literals, 0)) {
        *out++ = static_cast<uint8_t>(s);
        continue;
      }
      const uint32_t distance = DecodeFastDistance(bits, bitsLeft, next);
      const uint32_t at = static_cast<uint32_t>(out - window);
      const uint32_t produced = CopyFastMatch(window, at, n, s - kLh5MatchBase, distance) - at;
      out += produced;
      if (static_cast<uint32_t>(outEnd - 1 - runLast) >= produced - 1) {
        runLast += produced - 1;
      } else {
        symbolsLeft += static_cast<uint32_t>(runLast + produced - outEnd);
        runLast = outEnd - 1;
      }
    } while (out < runLast && next <= fastEnd);
    symbolsLeft += static_cast<uint32_t>(runLast + 1 - out);
  }

  EndFastRun(bits, bitsLeft, next, symbolsLeft);
  return static_cast<uint32_t>(out - window);
}

inline uint32_t FastRun(uint8_t* window, uint32_t r, uint32_t n) {
  if constexpr (kWideBuffer)
    return FastRunWide(window, r, n);
  else
    return FastRunNarrow(window, r, n);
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
