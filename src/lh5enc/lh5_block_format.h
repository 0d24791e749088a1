// One LH5 block: its three codes, the header that describes them, and the
// symbols coded with them. The header is written by one routine over any bit
// output, so that the size a block is planned with is the size it is written
// with: BlockBits counts with it, WriteBlock writes with it.
#pragma once
#include <cstdint>

#include "lh5enc/bit_writer.h"
#include "lh5enc/lh5_symbols.h"

// One alphabet's code within a block. With fewer than two symbols in use the
// stream gives the code as a single symbol of no bits (count 0, then value).
struct Lh5Code {
  uint8_t lengths[kLh5Symbols];
  uint16_t codes[kLh5Symbols];
  unsigned used;
  unsigned single;
};

// One item of the symbol code lengths, written with the length code.
struct LengthItem {
  uint8_t code;
  uint8_t extraBits;
  uint16_t extra;
};

// Everything needed to write one block's header.
struct BlockPlan {
  Lh5Code symbols;
  Lh5Code distances;
  Lh5Code lengthCodes;
  LengthItem items[kLh5Symbols];
  unsigned itemCount;
  unsigned symbolLengthCount;    // m
  unsigned lengthCodeCount;      // n
  unsigned zeroRun;              // z, after the third length-code length
  unsigned distanceLengthCount;  // p
};

// The codes of a block with these frequencies, and how its header says them;
// without withCodes only the lengths, enough to size the block.
void PlanBlock(const Frequencies& f, BlockPlan& plan, bool withCodes = true);

// A bit output that only counts, for sizing blocks before they are written.
struct BitCounter {
  void Put(uint32_t, unsigned width) { bits += width; }
  uint64_t bits = 0;
};

// Writes the block header: the symbol count, then the three code descriptions.
template <typename Bits>
void WriteBlockHeader(Bits& out, const BlockPlan& plan, uint32_t count);

// The exact size in bits of a block planned from f, header included.
uint64_t BlockBits(const BlockPlan& plan, const Frequencies& f);

// Plans f for sizing only (no codes to write with) and gives the size of its
// block.
uint64_t PlannedBlockBits(const Frequencies& f, BlockPlan& plan);

// Writes a whole block: its header, then symbols[0 .. count).
void WriteBlock(BitWriter& out, const BlockPlan& plan, const Symbol* symbols, uint32_t count);
