// Decoding tables of the block codes: the table builder and the readers of
// the code lengths in a block header.
//
// Codes are canonical: every block header gives one length per symbol of each
// alphabet. Each code has a direct lookup table indexed by the next w bits (w
// = 12 for the symbol code, 8 for the length-code and distance codes). An
// entry holds either a symbol together with its code length, so that one
// lookup gives both, or, for codes longer than w, the root of a small tree
// whose nodes are numbered from the alphabet's size up and linked through
// branchZero and branchOne, one bit per step. The symbol table's entries go
// further: once the distance code is known, a match's entry also holds the
// distance class whose code follows within the 12 bits (JoinDistanceCodes).
#pragma once
#include <cstdint>

#include "format/lh5_format.h"
#include "winapi.h"

constexpr uint32_t kTreeNodes = 2 * kLh5Symbols - 1;  // 510 symbols and at most 509 nodes
constexpr uint32_t kSymbolTableBits = 12;
constexpr uint32_t kAuxTableBits = 8;

// A lookup entry of the distance and length-code tables (16 bits): the
// symbol (or tree node) number above the low six bits, and in them the code
// length (1 to w), or 0 for a tree node or the symbol of a code of one
// symbol; in the distance table the class's extra bits are counted in too,
// so that a distance is shifted out in one step. A tree link holds a plain
// number.
constexpr uint32_t kEntryValueShift = 6;
constexpr uint32_t kEntryLengthMask = (1u << kEntryValueShift) - 1;
static_assert((2 * kLh5Symbols - 1) << kEntryValueShift <= 0xFFFF, "entries are 16 bits");
inline uint32_t EntryValue(uint32_t entry) { return entry >> kEntryValueShift; }
inline uint32_t EntryLength(uint32_t entry) { return entry & kEntryLengthMask; }

// An entry of the symbol table (32 bits) gives the fast loop a whole symbol,
// a match's distance included where the next 12 bits hold its code as well:
//
//   bits 0-5    the bits it takes: the symbol's code, and for a match the
//               distance class's code and the class's extra bits too
//   bits 6-9    the distance class (0-13); kLiteralClass for a literal
//   bits 10-17  a literal's byte
//   bit 18      set for a literal
//   bits 23-31  the bytes it produces: 1 for a literal, 3-256 for a match
//
// An entry that produces no bytes is a partial one: a code longer than 12
// bits, or a match whose distance class is read after it. Its low 16 bits
// are a 16-bit entry as above, the symbol or tree node and the symbol's
// code length.
//
// The consumed bits sit at the bottom so that the fast loop shifts its bit
// buffer by the entry itself (a shift uses only the low bits of its count)
// and subtracts the entry from a count whose low bits are all it keeps
// (block_decoder.cpp); the output length sits at the top, so that one shift
// brings it down. The extra bits of a whole match end where its bits end;
// with the class they give the distance.
using SymbolEntry = uint32_t;
constexpr uint32_t kEntryClassShift = 6;
constexpr uint32_t kEntryClassMask = 0xF;
constexpr uint32_t kEntryByteShift = 10;
constexpr SymbolEntry kEntryLiteral = 1u << 18;
constexpr uint32_t kEntryOutputShift = 23;
constexpr SymbolEntry kEntryWholeFrom = 1u << kEntryOutputShift;  // whole entries are above
constexpr uint32_t kLiteralClass = kLh5DistanceClasses;  // no distance: base 0, no extra bits
static_assert(kLiteralClass <= kEntryClassMask && kLh5MaxMatch < 1u << (32 - kEntryOutputShift));

inline uint32_t EntryClass(SymbolEntry entry) { return (entry >> kEntryClassShift) & kEntryClassMask; }
inline uint32_t EntryOutput(SymbolEntry entry) { return entry >> kEntryOutputShift; }
inline uint32_t EntryByte(SymbolEntry entry) { return (entry >> kEntryByteShift) & 0xFF; }
// The symbol of an entry of the symbol table, or the tree node at which its
// code goes on.
inline uint32_t EntrySymbol(SymbolEntry entry) {
  if (entry < kEntryWholeFrom) return EntryValue(entry);
  if (entry & kEntryLiteral) return EntryByte(entry);
  return EntryOutput(entry) + kLh5MatchBase;
}

struct DecodeTables {
  uint16_t* branchZero;     // "huf 2", 1019 links: a node's child on a 0 bit
  uint16_t* branchOne;      // "huf 3", 1019 links: a node's child on a 1 bit
  uint8_t* symbolLengths;   // "huf 4", 510 code lengths of the symbols
  uint8_t* auxLengths;      // "huf 5", 19 code lengths: of the length codes while
                            // the symbol lengths are read, then of the distances
  SymbolEntry* symbolLookup;  // "huf 7", 4096 entries (32 bits) by the next 12 bits
  uint16_t* auxLookup;      // "huf 10", 256 entries by the next 8 bits
};
extern TARVEX_PER_THREAD DecodeTables decodeTables;

// 0; with quiet a failed allocation releases what was had and answers 1
// (else the allocator reports it with the table's tag).
int AllocDecodeTables(bool quiet = false);
int FreeDecodeTables();
// A table for BuildDecodeTable: one of the 16-bit tables (length codes,
// distances), or the symbol table (one builder for both keeps the loader
// small).
struct LookupTable {
  uint16_t* narrow;
  SymbolEntry* wide;
};
// Fills table (2^width entries) for the code given by lengths of count
// symbols; codes 2450 (not a complete code) and 2451 (a length above 16).
// With distanceEntries the length in a direct entry also counts the class's
// extra bits, so that the fast loop shifts a distance out in one step. Of
// the symbol table it makes only the trees: the direct entries come with
// JoinDistanceCodes, once the distance code is known too.
void BuildDecodeTable(uint32_t count, const uint8_t* lengths, uint32_t width, LookupTable table,
                      bool distanceEntries = false);
// The symbol table's direct entries, once the distance code is known: whole
// ones for literals, and for matches where the distance class's code fits in
// the rest of the 12 bits; partial ones for the other matches.
void JoinDistanceCodes();
// The length-code lengths (19, 5, 3) or the distance lengths (14, 4, none: 0).
void ReadAuxLengths(uint32_t count, uint32_t countBits, uint32_t zeroRunAfter);
void ReadSymbolLengths();
// Follows the tree from node t by the bits of window16 after the first
// tableBits; the symbol reached.
uint32_t WalkDecodeTree(uint32_t t, uint32_t alphabet, uint32_t window16, uint32_t tableBits);

