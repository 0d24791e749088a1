// Decoding tables of the block codes: the table builder and the readers of
// the code lengths in a block header.
//
// Codes are canonical: every block header gives one length per symbol of each
// alphabet. Each code has a direct lookup table indexed by the next w bits (w = 12 for
// the symbol code, 8 for the length-code and distance codes). An entry holds
// either a symbol together with its code length, so that one lookup gives both,
// or, for codes longer than w, the root of a small tree whose nodes are
// numbered from the alphabet's size up and linked through branchZero and
// branchOne, one bit per step.
#pragma once
#include <cstdint>

#include "format/lh5_format.h"
#include "winapi.h"

constexpr uint32_t kTreeNodes = 2 * kLh5Symbols - 1;  // 510 symbols and at most 509 nodes
constexpr uint32_t kSymbolTableBits = 12;
constexpr uint32_t kAuxTableBits = 8;

// A lookup entry: the symbol (or tree node) number above the low six bits,
// and in them the code length (1 to w), or 0 for a tree node or the symbol of
// a code of one symbol; in the distance table the class's extra bits are
// counted in too. The length sits at the bottom so that the fast loop
// shifts its bit buffer by the entry itself (a 64-bit shift uses only the low
// six bits of its count) and subtracts the entry from a count whose low six
// bits are all it keeps (block_decoder.cpp). A tree link holds a plain number.
constexpr uint32_t kEntryValueShift = 6;
constexpr uint32_t kEntryLengthMask = (1u << kEntryValueShift) - 1;
static_assert((2 * kLh5Symbols - 1) << kEntryValueShift <= 0xFFFF, "entries are 16 bits");
inline uint32_t EntryValue(uint32_t entry) { return entry >> kEntryValueShift; }
inline uint32_t EntryLength(uint32_t entry) { return entry & kEntryLengthMask; }

struct DecodeTables {
  uint16_t* branchZero;     // "huf 2", 1019 links: a node's child on a 0 bit
  uint16_t* branchOne;      // "huf 3", 1019 links: a node's child on a 1 bit
  uint8_t* symbolLengths;   // "huf 4", 510 code lengths of the symbols
  uint8_t* auxLengths;      // "huf 5", 19 code lengths: of the length codes while
                            // the symbol lengths are read, then of the distances
  uint16_t* symbolLookup;   // "huf 7", 4096 entries by the next 12 bits
  uint16_t* auxLookup;      // "huf 10", 256 entries by the next 8 bits
};
extern TARVEX_PER_THREAD DecodeTables decodeTables;

int AllocDecodeTables();
int FreeDecodeTables();
// Fills table (2^width entries) for the code given by lengths of count
// symbols; codes 2450 (not a complete code) and 2451 (a length above 16).
// With distanceEntries the length in a direct entry also counts the class's
// extra bits, so that the fast loop shifts a distance out in one step.
void BuildDecodeTable(uint32_t count, const uint8_t* lengths, uint32_t width, uint16_t* table,
                      bool distanceEntries = false);
// The length-code lengths (19, 5, 3) or the distance lengths (14, 4, none: 0).
void ReadAuxLengths(uint32_t count, uint32_t countBits, uint32_t zeroRunAfter);
void ReadSymbolLengths();
// Follows the tree from node t by the bits of window16 after the first
// tableBits; the symbol reached.
uint32_t WalkDecodeTree(uint32_t t, uint32_t alphabet, uint32_t window16, uint32_t tableBits);

