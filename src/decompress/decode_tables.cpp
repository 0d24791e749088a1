// Decoding tables: allocation, the table builder and the readers of the code
// lengths in a block header.
//
// The header readers run once per block and use the careful bit reader calls;
// only the symbol decoder's inner loop (block_decoder.cpp) is tuned.
#include <cstring>

#include "decompress/bit_input.h"
#include "decompress/decode_tables.h"
#include "decompress/decompress_internal.h"
#include "diag/memory.h"

TARVEX_PER_THREAD DecodeTables decodeTables;

namespace {
constexpr uint32_t kSymbolLookupEntries = 1u << kSymbolTableBits;
constexpr uint32_t kAuxLookupEntries = 1u << kAuxTableBits;
constexpr uint32_t kLongestZeroRunCount = (1u << kLh5ZeroRunBits) - 1;
// The longest length field ReadAuxLengths reads: 7 and a run of 1 bits as
// long as the rest of the 16-bit window (a symbol length is at most 16).
constexpr uint32_t kLongestLengthField = kLh5LengthEscape + 16 - kLh5LengthFieldBits;

// Records code 2450: the header describes no usable code. Its callers return
// at once.
TARVEX_COLD void RefuseCode() { RaiseCondition(kCodeBadCodeSpace); }

template <typename Entry>
void FillEntries(Entry* table, uint32_t from, uint32_t to, uint32_t entry) {
  for (uint32_t i = from; i < to; ++i) table[i] = static_cast<Entry>(entry);
}

// A run of the symbol table: count entries (a power of two) from `at`, four
// at a time where there are four: every block's header fills all 4096, and a
// block holds a few thousand symbols.
void FillRun(SymbolEntry* at, uint32_t count, SymbolEntry entry) {
  if (count < 4) {
    at[0] = entry;
    if (count == 2) at[1] = entry;
    return;
  }
  const SymbolEntry four[4] = {entry, entry, entry, entry};
  for (uint32_t i = 0; i < count; i += 4) std::memcpy(at + i, four, sizeof four);
}

// A fresh tree node with both links free. A complete code needs fewer nodes
// than the links can number; running out means damaged lengths (then node 0,
// which keeps every link in bounds; the table is not used).
// How many symbols of the block's symbol code have each length (0 to 16),
// from BuildDecodeTable for JoinDistanceCodes.
TARVEX_PER_THREAD uint32_t symbolCodeLengths[kLh5MaxCodeLength + 1];

uint32_t NewNode(uint32_t* nextNode) {
  if (*nextNode >= kTreeNodes) {
    RefuseCode();
    return 0;
  }
  const uint32_t node = (*nextNode)++;
  decodeTables.branchZero[node] = decodeTables.branchOne[node] = 0;
  return node;
}
}  // namespace

// A code of one member whose value lies outside its alphabet: the block may
// still never decode a symbol through it (a distance code in a block of
// literals only), so it is refused only when one is. The table's entries
// lead to a node whose links lead back to itself, a walk that WalkDecodeTree
// refuses with code 2450 when its bits run out. The node is the alphabet's
// first: in a block that has such a code, no tree of that alphabet is built.
uint32_t UnusableCodeEntry(uint32_t alphabet) {
  decodeTables.branchZero[alphabet] = decodeTables.branchOne[alphabet] =
      static_cast<uint16_t>(alphabet);
  return alphabet << kEntryValueShift;
}

uint32_t WalkDecodeTree(uint32_t t, uint32_t alphabet, uint32_t window16, uint32_t tableBits) {
  // The bits after the table's: one per step, from bit 15 - tableBits down.
  // A complete code ends within 16 - tableBits steps; the tables hold nothing
  // else, so a longer walk means damaged tables and is refused (with symbol 0
  // for the caller, which the fault stops before it is used).
  for (uint32_t bit = 16 - tableBits; t >= alphabet; --bit) {
    if (bit == 0) {
      RefuseCode();
      return 0;
    }
    t = ((window16 >> (bit - 1)) & 1) ? decodeTables.branchOne[t] : decodeTables.branchZero[t];
  }
  return t;
}

namespace {
// The six tables in the order of their allocation and release, with their
// tags.
struct TableBlock {
  void** place;
  uint32_t count, size;
  const char* tag;
};
TARVEX_COLD void ForEachTable(void (*visit)(const TableBlock&, bool*), bool* state) {
  DecodeTables& t = decodeTables;
  const TableBlock blocks[] = {
      {reinterpret_cast<void**>(&t.branchZero), kTreeNodes, sizeof(uint16_t), "huf 2"},
      {reinterpret_cast<void**>(&t.branchOne), kTreeNodes, sizeof(uint16_t), "huf 3"},
      {reinterpret_cast<void**>(&t.symbolLengths), kLh5Symbols, sizeof(uint8_t), "huf 4"},
      {reinterpret_cast<void**>(&t.auxLengths), kLh5LengthCodes, sizeof(uint8_t), "huf 5"},
      {reinterpret_cast<void**>(&t.symbolLookup), kSymbolLookupEntries, sizeof(SymbolEntry),
       "huf 7"},
      {reinterpret_cast<void**>(&t.auxLookup), kAuxLookupEntries, sizeof(uint16_t), "huf 10"},
  };
  for (const TableBlock& b : blocks) visit(b, state);
}
}  // namespace

TARVEX_COLD int AllocDecodeTables(bool quiet) {
  if (decodeTables.branchZero != nullptr) return 0;
  // state[0]: quiet; state[1]: an allocation failed (the rest are not tried).
  bool state[2] = {quiet, false};
  ForEachTable(
      [](const TableBlock& b, bool* st) {
        if (!st[1]) st[1] = EMemCalloc(b.place, b.count, b.size, st[0] ? nullptr : b.tag) != 0;
      },
      state);
  if (!state[1]) return 0;
  // A quiet failure: what was had goes back, so that a later open starts
  // afresh.
  ForEachTable(
      [](const TableBlock& b, bool*) {
        if (*b.place) EMemFree(b.place);
      },
      state);
  return 1;
}

TARVEX_COLD int FreeDecodeTables() {
  DecodeTables& t = decodeTables;
  if (t.branchZero == nullptr) return 0;
  EMemCheck(t.symbolLookup);
  EMemCheck(t.auxLookup);
  ForEachTable([](const TableBlock& b, bool*) { EMemFree(b.place); }, nullptr);
  return 0;
}

namespace {
uint32_t TableAt(LookupTable t, uint32_t i) { return t.wide ? t.wide[i] : t.narrow[i]; }
void SetTableAt(LookupTable t, uint32_t i, uint32_t entry) {
  if (t.wide)
    t.wide[i] = entry;
  else
    t.narrow[i] = static_cast<uint16_t>(entry);
}
}  // namespace

// A direct entry is (symbol << 6 | bits), a tree root (node << 6).
void BuildDecodeTable(uint32_t count, const uint8_t* lengths, uint32_t width, LookupTable table,
                      bool distanceEntries) {
  // Codes of each length, and the first code of each length in 16-bit
  // left-aligned form; a complete code ends exactly at 2^16.
  // (Lengths above 16, which no complete code has, are counted apart and
  // refused below, after the check of the code space.)
  uint32_t perLength[kLongestLengthField + 1] = {};
  for (uint32_t s = 0; s < count; ++s) ++perLength[lengths[s]];
  if (table.wide) std::memcpy(symbolCodeLengths, perLength, sizeof symbolCodeLengths);
  uint32_t start[kLh5MaxCodeLength + 2];
  start[1] = 0;
  for (uint32_t len = 1; len <= kLh5MaxCodeLength; ++len)
    start[len + 1] = start[len] + (perLength[len] << (kLh5MaxCodeLength - len));
  if (start[kLh5MaxCodeLength + 1] != 1u << kLh5MaxCodeLength) {
    RefuseCode();
    return;
  }

  // Lengths up to the width fill runs of entries; longer ones hang in trees
  // below the entries from the first such code on.
  uint32_t weight[kLh5MaxCodeLength + 1];
  for (uint32_t len = 1; len <= width; ++len) {
    start[len] >>= kLh5MaxCodeLength - width;
    weight[len] = 1u << (width - len);
  }
  for (uint32_t len = width + 1; len <= kLh5MaxCodeLength; ++len)
    weight[len] = 1u << (kLh5MaxCodeLength - len);
  const uint32_t entries = 1u << width;
  const uint32_t firstRoot = start[width + 1] >> (kLh5MaxCodeLength - width);
  if (firstRoot < entries) {
    if (table.wide)
      std::memset(table.wide + firstRoot, 0, (entries - firstRoot) * sizeof *table.wide);
    else
      std::memset(table.narrow + firstRoot, 0, (entries - firstRoot) * sizeof *table.narrow);
  }

  const bool fillDirect = table.wide == nullptr;
  // Of the symbol table only the trees are made here, and a code with none
  // longer than the table needs none (its lengths, read from length codes,
  // are at most 16).
  if (!fillDirect && firstRoot >= entries) return;
  uint32_t nextNode = count;
  const uint32_t testBit = 1u << (kLh5MaxCodeLength - 1 - width);
  for (uint32_t s = 0; s < count; ++s) {
    const uint32_t len = lengths[s];
    if (len <= width) {
      if (!fillDirect || len == 0) continue;
      const uint32_t bits = len + (distanceEntries ? Lh5DistanceExtraBits(s) : 0);
      FillEntries(table.narrow, start[len], start[len] + weight[len], (s << kEntryValueShift) | bits);
    } else {
      if (len > kLh5MaxCodeLength) {
        RaiseCondition(kCodeLengthTooLong);
        return;
      }
      // The table's entry holds the root (node << shift); the links below
      // hold plain numbers. 0 is free: nodes are numbered from count up.
      uint32_t k = start[len];
      const uint32_t rootAt = k >> (kLh5MaxCodeLength - width);
      if (TableAt(table, rootAt) == 0) SetTableAt(table, rootAt, NewNode(&nextNode) << kEntryValueShift);
      uint32_t node = EntryValue(TableAt(table, rootAt));
      for (uint32_t step = width + 1;; ++step) {
        uint16_t* link = (k & testBit) ? &decodeTables.branchOne[node] : &decodeTables.branchZero[node];
        k <<= 1;
        if (step == len) {
          *link = static_cast<uint16_t>(s);
          break;
        }
        if (*link == 0) *link = static_cast<uint16_t>(NewNode(&nextNode));
        node = *link;
      }
    }
    start[len] += weight[len];
  }
}

void JoinDistanceCodes() {
  DecodeTables& t = decodeTables;
  SymbolEntry* const table = t.symbolLookup;
  // The distance codes in code order (shortest first, then by class), each
  // of a length; a code of one class has no bits. Those of up to r bits
  // begin the code space, so after a symbol's code they take a first
  // stretch of its run, in this order, and the longer ones the rest.
  struct DistanceCode {
    uint32_t distanceClass, length;
  } codes[kLh5DistanceClasses];
  uint32_t codeCount = 0;
  for (uint32_t len = 1; len <= kLh5MaxCodeLength; ++len)
    for (uint32_t c = 0; c < kLh5DistanceClasses; ++c)
      if (t.auxLengths[c] == len) codes[codeCount++] = {c, len};
  // A code of one class has no bits; one outside the alphabet has no class,
  // and every match reads it after its symbol (partial entries).
  const uint32_t onlyClass = EntryValue(t.auxLookup[0]);
  if (codeCount == 0 && onlyClass < kLh5DistanceClasses) codes[codeCount++] = {onlyClass, 0};

  // A match's run of 2^room entries from `from`: whole entries for the
  // distance codes that fit, then partial ones.
  const auto joinMatch = [&](uint32_t s, uint32_t len, uint32_t from) {
    const uint32_t room = kSymbolTableBits - len;
    uint32_t at = from;
    for (uint32_t i = 0; i < codeCount && codes[i].length <= room; ++i) {
      const DistanceCode& d = codes[i];
      const uint32_t size = 1u << (room - d.length);
      FillRun(table + at, size,
              ((s - kLh5MatchBase) << kEntryOutputShift) | (d.distanceClass << kEntryClassShift) |
                  (len + d.length + Lh5DistanceExtraBits(d.distanceClass)));
      at += size;
    }
    FillEntries(table, at, from + (1u << room), (s << kEntryValueShift) | len);
  };
  const auto literalEntry = [](uint32_t s, uint32_t len) {
    return (1u << kEntryOutputShift) | kEntryLiteral | (s << kEntryByteShift) |
           (kLiteralClass << kEntryClassShift) | len;
  };

  // The symbols by code length, each length's in symbol order (literals
  // first): the order of their runs in the table. Symbols of one length
  // have runs of one size, so each length's fills repeat alike.
  // The counts of the symbol code's lengths, as BuildDecodeTable found them
  // (for a code of one symbol, all 510 of length 0).
  uint32_t perLength[kLh5MaxCodeLength + 1];
  std::memcpy(perLength, symbolCodeLengths, sizeof perLength);
  uint16_t byLength[kLh5Symbols];
  const uint16_t* symbol = byLength;
  uint32_t firstLength = 1;
  if (perLength[0] == kLh5Symbols && EntryValue(table[0]) >= kLh5Symbols) {
    // A code of one symbol outside the alphabet: every entry leads to the
    // node that refuses it.
    FillEntries(table, 1, kSymbolLookupEntries, table[0]);
    return;
  }
  if (perLength[0] == kLh5Symbols) {
    // A code of one symbol: no bits, the whole table.
    byLength[0] = static_cast<uint16_t>(EntryValue(table[0]));
    perLength[0] = 1;
    firstLength = 0;
  } else {
    uint32_t place[kLh5MaxCodeLength + 1];
    place[0] = 0;
    for (uint32_t len = 1; len <= kLh5MaxCodeLength; ++len)
      place[len] = place[len - 1] + perLength[len - 1];
    for (uint32_t s = 0; s < kLh5Symbols; ++s)
      byLength[place[t.symbolLengths[s]]++] = static_cast<uint16_t>(s);
    symbol += perLength[0];  // symbols without a code
  }

  uint32_t from = 0;  // the next run's first entry
  for (uint32_t len = firstLength; len <= kSymbolTableBits; ++len) {
    const uint32_t run = 1u << (kSymbolTableBits - len);
    const uint16_t* const end = symbol + perLength[len];
    for (; symbol < end && *symbol < kLh5Literals; ++symbol, from += run)
      FillRun(table + from, run, literalEntry(*symbol, len));
    for (; symbol < end; ++symbol, from += run) joinMatch(*symbol, len, from);
  }
}

void ReadAuxLengths(uint32_t count, uint32_t countBits, uint32_t zeroRunAfter) {
  DecodeTables& t = decodeTables;
  const uint32_t n = BitsTake(countBits);
  if (n == 0) {
    // A code of one symbol and no bits.
    const uint32_t only = BitsTake(countBits);
    std::memset(t.auxLengths, 0, count);
    if (only >= count) {
      FillEntries(t.auxLookup, 0, kAuxLookupEntries, UnusableCodeEntry(count));
      return;
    }
    const uint32_t extra = count == kLh5DistanceClasses ? Lh5DistanceExtraBits(only) : 0;
    FillEntries(t.auxLookup, 0, kAuxLookupEntries, (only << kEntryValueShift) | extra);
    return;
  }
  if (n > count) {  // before any length lands outside the alphabet
    RefuseCode();
    return;
  }

  uint32_t i = 0;
  while (i < n) {
    // Three bits; 7 goes on with a run of 1 bits ended by a 0 bit.
    const uint32_t window = BitsWindow();
    uint32_t length = window >> (16 - kLh5LengthFieldBits);
    if (length == kLh5LengthEscape)
      for (uint32_t mask = 1u << (15 - kLh5LengthFieldBits); mask != 0 && (window & mask) != 0;
           mask >>= 1)
        ++length;
    // The field, and for an escape the run of 1 bits and the 0 that ends it.
    BitsShift(length < kLh5LengthEscape ? kLh5LengthFieldBits
                                        : length - kLh5LengthEscape + kLh5LengthFieldBits + 1);
    t.auxLengths[i++] = static_cast<uint8_t>(length);
    if (i == zeroRunAfter) {
      uint32_t zeros = BitsTake(kLh5ZeroRunBits);
      static_assert(kLh5ZeroRunAfter + kLongestZeroRunCount <= kLh5LengthCodes);
      while (zeros-- > 0 && i < count) t.auxLengths[i++] = 0;
    }
  }
  for (; i < count; ++i) t.auxLengths[i] = 0;
  BuildDecodeTable(count, t.auxLengths, kAuxTableBits, {t.auxLookup, nullptr},
                   count == kLh5DistanceClasses);
}

void ReadSymbolLengths() {
  DecodeTables& t = decodeTables;
  const uint32_t m = BitsTake(kLh5SymbolCountBits);
  if (m == 0) {
    const uint32_t only = BitsTake(kLh5SymbolCountBits);
    std::memset(t.symbolLengths, 0, kLh5Symbols);
    std::memset(symbolCodeLengths, 0, sizeof symbolCodeLengths);
    symbolCodeLengths[0] = kLh5Symbols;
    // JoinDistanceCodes fills the table from its first entry.
    t.symbolLookup[0] = only < kLh5Symbols ? only << kEntryValueShift : UnusableCodeEntry(kLh5Symbols);
    return;
  }
  if (m > kLh5Symbols) {
    RefuseCode();
    return;
  }

  uint32_t i = 0;
  while (i < m) {
    const uint32_t window = BitsWindow();
    uint32_t code = EntryValue(t.auxLookup[window >> (16 - kAuxTableBits)]);
    if (code >= kLh5LengthCodes) {
      code = WalkDecodeTree(code, kLh5LengthCodes, window, kAuxTableBits);
      if (DecodeFaulted()) return;
    }
    BitsShift(t.auxLengths[code]);
    if (code <= kLh5LengthCodeBase) {  // a run of zero lengths
      uint32_t zeros = 1;
      if (code == 1) zeros = BitsTake(kLh5ShortZeroRunBits) + kLh5ShortZeroRunBase;
      if (code == 2) zeros = BitsTake(kLh5LongZeroRunBits) + kLh5LongZeroRunBase;
      // A run must end within the alphabet.
      if (zeros > kLh5Symbols - i) {
        RefuseCode();
        return;
      }
      std::memset(t.symbolLengths + i, 0, zeros);
      i += zeros;
    } else {
      t.symbolLengths[i++] = static_cast<uint8_t>(code - kLh5LengthCodeBase);
    }
  }
  std::memset(t.symbolLengths + i, 0, kLh5Symbols - i);
  BuildDecodeTable(kLh5Symbols, t.symbolLengths, kSymbolTableBits, {nullptr, t.symbolLookup});
}
