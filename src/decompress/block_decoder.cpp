// The block decoder: symbols, distances and match copies into the window.
//
// Every chunk is written from position 0 of the one 8192-byte window buffer,
// and every chunk but a member's last is 8192 bytes long, so the buffer always
// holds the last 8192 output bytes: a match reaching distance bytes back from
// position r reads position (r - distance) mod 8192, which is either this
// chunk's output or still the previous chunk's.
//
// The decoder makes each chunk in a history of its own: the window as it
// stood before the member, then the member's chunks one after another (the
// last window moved to the front when the history is full). A match's source
// is then always `distance` bytes behind its destination and never wraps,
// and a copy may write past the bytes it owes (the history has room after
// the chunk) without harming a byte still to be read, so nothing is put
// back. The caller's window buffer gets the window as it stands when the
// member ends (DecodePublishWindow), or at a fault, when it gets what was made
// up to the careful call that met the fault; the chunks go to the sink from
// the history.
//
// Two paths produce the same bytes and fetch the same input:
// - The fast loops (FastLoopWide, FastLoopNarrow) run while the block has
//   symbols left and enough eager input bytes remain (bit_input.h): they
//   refill at fixed points and check nothing per bit (the bounds are worked
//   out below). One lookup in the symbol table gives a whole symbol: a
//   literal, or a match with its distance class and the class's extra bits
//   where the class's code fits in the 12 bits after the match's own
//   (decode_tables.h), which is nearly every match; the extra bits end where
//   the entry's bits end, so one shift takes them all. A literal (most
//   symbols) takes a short path that writes its byte alone; only the rare
//   rest branches off the match's path: a code longer than the table, a
//   distance class read after its match, a distance below a copy word.
// - The careful calls (DecodeSymbol, DecodeDistance) handle block headers and
//   the end of a fill, keeping the reader's 16-bit lookahead rule.
// The loops also note a match that reaches before the member's first byte
// (for tools that decode members side by side).
#include "decompress/block_decoder.h"

#include <array>
#include <cstring>

#include "decompress/bit_input.h"
#include "decompress/decode_tables.h"
#include "decompress/decompress_internal.h"

TARVEX_PER_THREAD DecoderState decoderState;

namespace {

// ---- The history and its copies --------------------------------------------

// Copies move words of kCopyWord bytes: 16 (one move) where registers are
// 64 bits, 8 (two moves) where they are 32. The first kFirstCopy bytes are
// copied always, since most matches are short; a copy may write up to
// kCopySlack bytes past what it owes.
constexpr bool kWideBuffer = kBitWordBits == 64;
constexpr uint32_t kCopyWord = 2 * sizeof(BitWord);
constexpr uint32_t kFirstCopyWords = 2;
constexpr uint32_t kFirstCopy = kFirstCopyWords * kCopyWord;
constexpr uint32_t kCopySlack = kFirstCopy > kCopyWord ? kFirstCopy : kCopyWord;

// The member's output, chunk after chunk, behind the window as it stood
// before the member: room for kHistoryWindows windows, the last chunks, so
// that the window is moved back to the front only once every
// kHistoryWindows - 1 chunks. A match may run past a chunk's end by a whole
// match and its slack (the part past the end is owed to the next chunk,
// which copies it again).
constexpr uint32_t kHistoryWindows = 4;
constexpr uint32_t kHistorySlack = kLh5MaxMatch + kCopySlack;
static_assert(kHistorySlack >= kLh5MaxMatch + kCopyWord - 1 && kHistorySlack >= kFirstCopy,
              "a copy from the chunk's last byte stays in the history");
alignas(64) TARVEX_PER_THREAD uint8_t history[kHistoryWindows * kLh5WindowSize + kHistorySlack];

// Where the next chunk goes: right after the last one, every chunk but a
// member's last being a window long; or, when the history is full, after the
// last window moved to the front. A member's first chunk follows the window
// it starts from.
uint8_t* NextChunk(const uint8_t* window) {
  DecoderState& d = decoderState;
  if (d.producedBefore == 0) {
    std::memcpy(history, window, kLh5WindowSize);
    d.chunkAt = kLh5WindowSize;
  } else {
    d.chunkAt += kLh5WindowSize;
    if (d.chunkAt == kHistoryWindows * kLh5WindowSize) {
      std::memcpy(history, history + d.chunkAt - kLh5WindowSize, kLh5WindowSize);
      d.chunkAt = kLh5WindowSize;
    }
  }
  return history + d.chunkAt;
}

inline void CopyWordAt(uint8_t* dst, const uint8_t* src) {
  uint8_t word[kCopyWord];
  std::memcpy(word, src, kCopyWord);
  std::memcpy(dst, word, kCopyWord);
}

// count bytes from `src`, distance bytes behind dst, each as if copied one
// at a time, for a distance of a copy word or more (or a source apart from
// the history): every word read then holds final bytes only.
inline void CopyFar(uint8_t* dst, const uint8_t* src, uint32_t count) {
  for (uint32_t i = 0; i < kFirstCopyWords; ++i) CopyWordAt(dst + i * kCopyWord, src + i * kCopyWord);
  if (__builtin_expect(count > kFirstCopy, 0))
    for (uint32_t done = kFirstCopy; done < count; done += kCopyWord)
      CopyWordAt(dst + done, src + done);
}

// The same for a distance below a copy word, by machine words: a distance
// of a machine word or more copies them as above; one that divides a machine
// word (1, 2, 4) repeats a pattern of that many bytes; the rest (3, 5, 6, 7)
// copy a machine word per `distance` bytes, of which each word read has its
// first `distance` bytes final. Writes up to a machine word past the end.
__attribute__((noinline)) void CopyNear(uint8_t* dst, uint32_t distance, uint32_t count) {
  constexpr uint32_t kWord = sizeof(BitWord);
  uint8_t* const end = dst + count;
  if (distance >= kWord) {
    for (; dst < end; dst += kWord) std::memcpy(dst, dst - distance, kWord);
    return;
  }
  if (kWord % distance != 0) {
    for (; dst < end; dst += distance) {
      BitWord word;
      std::memcpy(&word, dst - distance, kWord);
      std::memcpy(dst, &word, kWord);
    }
    return;
  }
  BitWord pattern;
  if (distance == 1) {
    pattern = static_cast<BitWord>(0x0101010101010101ull) * dst[-1];
  } else if (distance == 2) {
    uint16_t two;
    std::memcpy(&two, dst - 2, 2);
    pattern = static_cast<BitWord>(0x0001000100010001ull) * two;
  } else {
    uint32_t four;  // only where a machine word is 8 bytes
    std::memcpy(&four, dst - 4, 4);
    pattern = static_cast<BitWord>(0x0000000100000001ull) * four;
  }
  for (; dst < end; dst += kWord) std::memcpy(dst, &pattern, kWord);
}

// A match of count bytes from distance back, any distance.
inline void CopyMatch(uint8_t* dst, uint32_t distance, uint32_t count) {
  if (__builtin_expect(distance < kCopyWord, 0))
    CopyNear(dst, distance, count);
  else
    CopyFar(dst, dst - distance, count);
}
// The same out of line, for the 32-bit loop's rare matches whose distance
// class is read after them: the loader's loop, kept small.
[[maybe_unused]] __attribute__((noinline)) void CopyMatchOutOfLine(uint8_t* dst, uint32_t distance,
                                                                   uint32_t count) {
  CopyMatch(dst, distance, count);
}

// Produces what is owed of the current match from chunk position r, up to n,
// a byte at a time; the new position.
inline uint32_t CopyPending(uint8_t* chunk, uint32_t r, uint32_t n) {
  DecoderState& d = decoderState;
  const uint32_t count = d.pendingCopy < n - r ? d.pendingCopy : n - r;
  const uint32_t distance = ((r - d.copyFrom - 1) & kWindowMask) + 1;
  uint8_t* const dst = chunk + r;
  const uint8_t* const src = dst - distance;
  for (uint32_t i = 0; i < count; ++i) dst[i] = src[i];
  d.copyFrom = r + count - distance;
  d.pendingCopy -= count;
  return r + count;
}

// ---- The fast loop ----------------------------------------------------------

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

// Per distance class: the mask of its extra bits, and the distance without
// them (classes 0 and 1 are distances 1 and 2; class c above them is 2^(c-1)
// + 1 and up); the literal's class has neither. One table, so that one
// address reaches both.
struct ClassDistance {
  uint32_t extraMask;
  uint32_t base;
};
constexpr auto kClassDistances = [] {
  std::array<ClassDistance, kLiteralClass + 1> classes{};
  for (uint32_t c = 0; c < kLh5DistanceClasses; ++c)
    classes[c] = {(1u << Lh5DistanceExtraBits(c)) - 1, (c > 1 ? 1u << (c - 1) : c) + 1};
  return classes;
}();

// The fast loops' bounds.
//
// Bits: a refill gives at least kRefillBits (56, or 24 with a 32-bit buffer),
// and a whole entry takes at most 24 (a 12-bit table entry and 12 extra
// bits), the rest at most 44 (symbol 16, distance class 16, extra bits 12).
// The 64-bit loop starts an iteration with 56 bits or more and refills once
// in it: a literal (12 at most) leaves 44 for one more symbol, a second
// literal (then 32 for the next lookup) or a match (a whole entry 24, then 20
// for the next lookup; the rest 44, after which it refills before looking
// up); a match first leaves 32, or after the rest 12, for the next lookup
// (see FastLoopWideBody). The 32-bit loop refills before each lookup, and
// before each part of the rest.
//
// Input: an iteration takes at most kIterationInputBytes (a refill takes a
// word less one; the 32-bit loop refills up to four times: before the
// symbol, its tree walk, the distance class and its tree walk). A loop runs
// in rounds of as many iterations as the symbols left and the eager bytes
// allow: with at least kFastIterationBytes eager bytes at a round's start,
// every refill of the round (and the 64-bit loop's one before it) reads a
// word of eager bytes, and at least two remain afterwards, so that the
// careful calls top the window up without the input reader (the 16-bit
// window would already hold those bytes).
//
// Output: an iteration starts only before the chunk's end (the 64-bit loop's
// a byte before it, so that a literal leaves room for the next symbol); a
// match may run past it (into the history's slack), and the rest of it is
// then owed to the next chunk.
constexpr uint32_t kFastIterationBytes = 16;
constexpr uint32_t kIterationInputBytes = (sizeof(BitWord) - 1) * (kWideBuffer ? 1 : 4);
constexpr uint32_t kCountMask = kBitWordBits - 1;  // the count's bits in bitsLeft
static_assert(kLh5MaxCodeLength < kBitWordBits && kEntryLengthMask >= kCountMask / 2);
static_assert(kSymbolTableBits + Lh5DistanceExtraBits(kLh5DistanceClasses - 1) <= kRefillBits);

// BitsRefillFast with the count kept in the low bits of bitsLeft.
inline void RefillFastMasked(BitWord& bits, uint32_t& bitsLeft, const uint8_t*& next) {
  constexpr uint32_t kWordBytes = sizeof(BitWord);
  bits |= LoadBigEndian(next) >> (bitsLeft & kCountMask);
  next += (kWordBytes - 1) - ((bitsLeft >> 3) & (kWordBytes - 1));
  bitsLeft |= kRefillBits;  // kRefillBits + the bits of a byte left over
}

// Shifts out n bits (n below the word's width).
inline void Consume(BitWord& bits, uint32_t& bitsLeft, uint32_t n) {
  bits <<= n & kCountMask;
  bitsLeft -= n;
}

// The distance of a match whose class code follows its symbol: the class's
// code and extra bits in one shift, the length of both being in the entry
// (20 bits at most). A 32-bit buffer refills before it.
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
    Consume(bits, bitsLeft, length);
    if constexpr (!kWideBuffer) RefillFastMasked(bits, bitsLeft, next);
    distanceBits = Lh5DistanceExtraBits(distanceClass);
  }
  // The extra bits end where the shift ends: the top distanceBits bits
  // brought down (in two steps, so that no shift is by the whole width),
  // masked to the class's extra bits.
  const uint32_t extra = static_cast<uint32_t>((bits >> (kBitWordBits - 1 - distanceBits)) >> 1) &
                         kClassDistances[distanceClass].extraMask;
  Consume(bits, bitsLeft, distanceBits);
  return kClassDistances[distanceClass].base + extra;
}

// A whole entry's distance: its extra bits are the last of the bits it took,
// the top ones of `taken`, masked by its class (a whole entry of 0 bits has
// none); a literal's class gives a distance of 0.
inline uint32_t WholeDistance(SymbolEntry entry, BitWord taken) {
  const uint32_t distanceClass = EntryClass(entry);
  const uint32_t top = static_cast<uint32_t>(taken >> ((0u - entry) & kCountMask));
  const ClassDistance& c = kClassDistances[distanceClass];
  return c.base + (top & c.extraMask);
}

// The distance classes that hold distances below a copy word (up to 8 or
// 16 bytes), told by the class, which is known before the extra bits.
constexpr uint32_t kNearClasses = kWideBuffer ? 4 : 3;
static_assert(kClassDistances[kNearClasses + 1].base >= kCopyWord &&
              kClassDistances[kNearClasses].base < kCopyWord);

// A whole match's copy from `distance` back; distances below a copy word
// (with the rest of their classes) branch off. A source below memberStart
// reached before the member.
template <bool kMayReachBefore = true>
inline void CopyWholeMatch(uint8_t* out, SymbolEntry entry, uint32_t distance,
                           const uint8_t* memberStart) {
  const uint8_t* const source = out - distance;
  if (kMayReachBefore && __builtin_expect(source < memberStart, 0)) decoderState.reachedBefore = 1;
  if (__builtin_expect(EntryClass(entry) <= kNearClasses, 0))
    CopyNear(out, distance, EntryOutput(entry));
  else
    CopyFar(out, source, EntryOutput(entry));
}

// The fast loops' state, in locals (so that it stays in registers), taken
// from the reader and the decoder and written back.
struct FastState {
  BitWord bits;                // the reader's buffer
  uint32_t bitsLeft;           // its valid bits, in the low bits only (kCountMask)
  const uint8_t* next;         // the next eager byte
  const uint8_t* fastEnd;      // a round starts only with next at or before it
  uint8_t* out;                // the next output byte, in the history's chunk
  uint8_t* outEnd;             // the chunk's end
  uint8_t* outStop;            // an iteration starts only before it: the end, or
                               // with a 64-bit buffer a byte before it (so that
                               // a literal leaves room for the next symbol)
  const uint8_t* memberStart;  // a match source below it reached before the member
  uint32_t symbolsLeft;        // the block's, less those of the round in progress
  uint32_t distance;           // the last match's
};

inline FastState StartFastRun(uint8_t* chunk, uint32_t r, uint32_t n) {
  const BitInput& in = bitInput;
  return {in.bits,
          in.bitCount,
          in.next,
          in.eagerEnd - kFastIterationBytes,
          chunk + r,
          chunk + n,
          chunk + n - (kWideBuffer ? 1 : 0),
          chunk - decoderState.producedBefore,
          decoderState.symbolsLeft,
          0};
}

// The iterations of the next round: as many as the symbols left and the
// eager bytes allow, so that an iteration checks only the output; 0 when the
// loop is done.
inline uint32_t StartRound(FastState& f) {
  if (f.next > f.fastEnd || f.out >= f.outStop || f.symbolsLeft == 0) return 0;
  uint32_t round = static_cast<uint32_t>(f.fastEnd - f.next) / kIterationInputBytes + 1;
  if (round > f.symbolsLeft) round = f.symbolsLeft;
  f.symbolsLeft -= round;
  return round;
}

// The loop ends at the chunk's end n; `owed` bytes of the last match (at
// f.distance) are the next chunk's start.
inline void EndAtChunkEnd(FastState& f, uint32_t owed, uint32_t n) {
  DecoderState& d = decoderState;
  d.pendingCopy = owed;
  d.copyFrom = n - f.distance;
  f.out = f.outEnd;
}

// Writes the loop's state back; the chunk position reached.
inline uint32_t EndFastRun(FastState& f, uint8_t* chunk) {
  DecoderState& d = decoderState;
  d.symbolsLeft = f.symbolsLeft;
  BitInput& in = bitInput;
  in.bits = f.bits;
  in.bitCount = f.bitsLeft & kCountMask;
  in.byteAllowance -= static_cast<uint32_t>(f.next - in.next);
  in.next = f.next;
  return static_cast<uint32_t>(f.out - chunk);
}

// A partial entry: a code longer than the table's width (perhaps a literal),
// or a match whose distance class is read after it, taking up to 44 bits
// (symbol 16, distance class 16, extra bits 12). A 32-bit buffer refills
// before each part, a 64-bit one holds them all. The bytes produced.
inline uint32_t DecodePartial(FastState& f, SymbolEntry entry) {
  uint32_t s = EntryValue(entry);
  uint32_t codeLength = EntryLength(entry);
  if (s >= kLh5Symbols) {
    if constexpr (!kWideBuffer) RefillFastMasked(f.bits, f.bitsLeft, f.next);
    s = WalkSymbol(s, f.bits, &codeLength);
  }
  Consume(f.bits, f.bitsLeft, codeLength);
  if (s < kLh5Literals) {
    *f.out = static_cast<uint8_t>(s);
    return 1;
  }
  f.distance = DecodeFastDistance(f.bits, f.bitsLeft, f.next);
  if (f.out - f.distance < f.memberStart) decoderState.reachedBefore = 1;
  if constexpr (kWideBuffer)
    CopyMatch(f.out, f.distance, s - kLh5MatchBase);
  else
    CopyMatchOutOfLine(f.out, f.distance, s - kLh5MatchBase);
  return s - kLh5MatchBase;
}

// The fast loop, from chunk position r up to n; returns where it stopped (n,
// or earlier when a block header is due or the eager bytes run low; the
// careful calls do the rest).
//
// A literal (most symbols) takes the short path: its byte, and nothing else.
// A match's whole entry gives its distance at once; the rest decode their
// parts (DecodePartial). The loop checks only the chunk's end, which a match
// may pass; what it owes beyond is found after.
//
// With a 64-bit buffer an iteration starts with 56 bits or more and the entry
// of the next symbol already looked up; it looks the following entry up as
// soon as the symbol is shifted out (so that one lookup follows another by a
// shift, without waiting for a refill), and refills once: a literal takes at
// most 12 bits, so after one the iteration goes on with one more symbol of
// any kind, a second literal (12) or a match (a whole entry 24 and 12 for
// the next lookup, or the rest 44), before it refills.
//
// With a 32-bit buffer a refill gives 24 bits, which one whole entry may
// take: an iteration refills, looks one entry up and decodes it.
//
// Past a member's first window's worth no match can reach before it: the
// 64-bit loop is built without that check too (kMayReachBefore false).
template <bool kMayReachBefore>
[[maybe_unused, gnu::always_inline]] inline uint32_t FastLoopWideBody(uint8_t* chunk, uint32_t r,
                                                                      uint32_t n) {
  FastState f = StartFastRun(chunk, r, n);
  const SymbolEntry* const symbolLookup = decodeTables.symbolLookup;
  const auto lookup = [&] { return symbolLookup[f.bits >> (kBitWordBits - kSymbolTableBits)]; };
  while (uint32_t round = StartRound(f)) {
    RefillFastMasked(f.bits, f.bitsLeft, f.next);
    SymbolEntry entry = lookup();
    do {
      if (entry & kEntryLiteral) {
        Consume(f.bits, f.bitsLeft, entry);
        *f.out++ = static_cast<uint8_t>(EntryByte(entry));
        entry = lookup();
        if (--round == 0) break;
        if (entry & kEntryLiteral) {
          Consume(f.bits, f.bitsLeft, entry);
          *f.out++ = static_cast<uint8_t>(EntryByte(entry));
          entry = lookup();
          RefillFastMasked(f.bits, f.bitsLeft, f.next);
          continue;
        }
      }
      uint32_t length;
      if (__builtin_expect(entry >= kEntryWholeFrom, 1)) {
        const BitWord taken = f.bits;
        Consume(f.bits, f.bitsLeft, entry);
        const SymbolEntry following = lookup();
        RefillFastMasked(f.bits, f.bitsLeft, f.next);
        f.distance = WholeDistance(entry, taken);
        CopyWholeMatch<kMayReachBefore>(f.out, entry, f.distance, f.memberStart);
        length = EntryOutput(entry);
        entry = following;
      } else {
        length = DecodePartial(f, entry);
        RefillFastMasked(f.bits, f.bitsLeft, f.next);
        entry = lookup();
      }
      f.out += length;
    } while (--round != 0 && f.out < f.outStop);
    f.symbolsLeft += round;
  }
  if (f.out > f.outEnd) EndAtChunkEnd(f, static_cast<uint32_t>(f.out - f.outEnd), n);
  return EndFastRun(f, chunk);
}

[[maybe_unused]] uint32_t FastLoopNarrow(uint8_t* chunk, uint32_t r, uint32_t n) {
  FastState f = StartFastRun(chunk, r, n);
  const SymbolEntry* const symbolLookup = decodeTables.symbolLookup;
  while (uint32_t round = StartRound(f)) {
    do {
      RefillFastMasked(f.bits, f.bitsLeft, f.next);
      const SymbolEntry entry = symbolLookup[f.bits >> (kBitWordBits - kSymbolTableBits)];
      if (entry & kEntryLiteral) {
        Consume(f.bits, f.bitsLeft, entry);
        *f.out++ = static_cast<uint8_t>(EntryByte(entry));
        continue;
      }
      uint32_t length;
      if (__builtin_expect(entry >= kEntryWholeFrom, 1)) {
        const BitWord taken = f.bits;
        Consume(f.bits, f.bitsLeft, entry);
        f.distance = WholeDistance(entry, taken);
        CopyWholeMatch(f.out, entry, f.distance, f.memberStart);
        length = EntryOutput(entry);
      } else {
        length = DecodePartial(f, entry);
      }
      f.out += length;
    } while (--round != 0 && f.out < f.outStop);
    f.symbolsLeft += round;
  }
  if (f.out > f.outEnd) EndAtChunkEnd(f, static_cast<uint32_t>(f.out - f.outEnd), n);
  return EndFastRun(f, chunk);
}

// The 64-bit loop twice, as libdeflate builds its decoder: for x86-64 as
// such, and for processors with BMI2, whose shifts by a register's count
// (shlx, shrx) take one step and leave the flags alone; the shifts by the
// entries' counts are on the loop's critical path. Chosen once, by what the
// processor reports.
#if defined(__x86_64__) && !defined(TARVEX_NO_BMI2)
constexpr bool kBmi2Loop = true;
__attribute__((target("bmi2"))) uint32_t FastLoopWideBmi2(uint8_t* chunk, uint32_t r, uint32_t n) {
  return FastLoopWideBody<true>(chunk, r, n);
}
__attribute__((target("bmi2"))) uint32_t FastLoopWideBmi2Later(uint8_t* chunk, uint32_t r,
                                                               uint32_t n) {
  return FastLoopWideBody<false>(chunk, r, n);
}
const bool processorHasBmi2 = [] {
  __builtin_cpu_init();
  return __builtin_cpu_supports("bmi2") != 0;
}();
#else
constexpr bool kBmi2Loop = false;
[[maybe_unused]] uint32_t FastLoopWideBmi2(uint8_t*, uint32_t r, uint32_t) { return r; }
[[maybe_unused]] uint32_t FastLoopWideBmi2Later(uint8_t*, uint32_t r, uint32_t) { return r; }
constexpr bool processorHasBmi2 = false;
#endif
[[maybe_unused]] uint32_t FastLoopWide(uint8_t* chunk, uint32_t r, uint32_t n) {
  return FastLoopWideBody<true>(chunk, r, n);
}
[[maybe_unused]] uint32_t FastLoopWideLater(uint8_t* chunk, uint32_t r, uint32_t n) {
  return FastLoopWideBody<false>(chunk, r, n);
}

inline uint32_t FastRun(uint8_t* chunk, uint32_t r, uint32_t n) {
  if (bitInput.eagerEnd - bitInput.next < static_cast<ptrdiff_t>(kFastIterationBytes)) return r;
  if constexpr (!kWideBuffer) return FastLoopNarrow(chunk, r, n);
  const bool first = decoderState.producedBefore < kLh5WindowSize;
  if (kBmi2Loop && processorHasBmi2)
    return first ? FastLoopWideBmi2(chunk, r, n) : FastLoopWideBmi2Later(chunk, r, n);
  return first ? FastLoopWide(chunk, r, n) : FastLoopWideLater(chunk, r, n);
}

}  // namespace

TARVEX_COLD void DecodeStart() {
  BitsStart();
  decoderState.symbolsLeft = 0;
  decoderState.pendingCopy = 0;
  decoderState.producedBefore = 0;
  decoderState.reachedBefore = 0;
}

uint32_t DecodeSymbol() {
  DecoderState& d = decoderState;
  if (d.symbolsLeft == 0) {
    // After a fault the readers go on over whatever the tables hold, within
    // their bounds, and read nothing more; the fault is looked at before the
    // symbol table's entries are made (a code that does not fill its space
    // would overrun them).
    d.symbolsLeft = BitsTake(kLh5BlockSymbolsBits);
    ReadAuxLengths(kLh5LengthCodes, kLh5LengthCodeCountBits, kLh5ZeroRunAfter);
    ReadSymbolLengths();
    ReadAuxLengths(kLh5DistanceClasses, kLh5DistanceCountBits, 0);
    if (DecodeFaulted()) return 0;
    JoinDistanceCodes();
  }
  --d.symbolsLeft;  // a stored count of 0 wraps: the codes serve to the end
  const uint32_t window = BitsWindow();
  uint32_t s = EntrySymbol(decodeTables.symbolLookup[window >> (16 - kSymbolTableBits)]);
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

const uint8_t* DecodeChunk(uint32_t n, uint8_t* window) {
  DecoderState& d = decoderState;
  uint8_t* const chunk = NextChunk(window);
  uint32_t r = 0;
  uint32_t published = 0;
  if (d.pendingCopy > 0) r = CopyPending(chunk, r, n);
  while (r < n) {
    r = FastRun(chunk, r, n);
    // A fault (in a careful call, or a tree walk of damaged tables in the
    // fast loop) ends the member with the window as it stood before the
    // call that met it, which is what was made up to `published`. What runs
    // between the fault and here stays within the tables and the history
    // and reads no input.
    if (DecodeFaulted()) break;
    if (r >= n) break;
    published = r;  // a careful call may end the member
    BitsTopUp();
    const uint32_t s = DecodeSymbol();
    if (s < kLh5Literals) {
      chunk[r++] = static_cast<uint8_t>(s);
      continue;
    }
    const uint32_t distance = DecodeDistance();
    d.reachedBefore |= distance > r + d.producedBefore;
    d.pendingCopy = s - kLh5MatchBase;
    d.copyFrom = r - distance;
    r = CopyPending(chunk, r, n);
  }
  if (DecodeFaulted()) {
    d.chunkBytes = published;
    DecodePublishWindow(window);
    return nullptr;
  }
  d.chunkBytes = n;
  d.copyFrom &= kWindowMask;
  // Past the first window's worth no match can reach before the member.
  d.producedBefore = d.producedBefore + n < kLh5WindowSize ? d.producedBefore + n : kLh5WindowSize;
  return chunk;
}

void DecodePublishWindow(uint8_t* window) {
  // Window positions below what the chunk made hold the chunk's bytes, the
  // others still the previous window's.
  const DecoderState& d = decoderState;
  const uint8_t* const chunk = history + d.chunkAt;
  std::memcpy(window, chunk, d.chunkBytes);
  std::memcpy(window + d.chunkBytes, chunk - kLh5WindowSize + d.chunkBytes,
              kLh5WindowSize - d.chunkBytes);
}
