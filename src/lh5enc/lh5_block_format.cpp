/*
 * Plans a block's codes from its frequencies, then sizes or writes the block from that plan.
 * PlanBlock builds the symbol and distance codes, turns the symbol lengths into items and builds a
 * third code for those items. WriteBlockHeader puts the length code out first, since the symbol
 * lengths after it are written with it, and the distance lengths last. BlockBits runs the header
 * over a counter, WriteBlock over the real writer with the symbols following.
 */
#include "lh5enc/lh5_block_format.h"

#include "lh5enc/huffman.h"

namespace {

void MakeCode(const uint32_t* frequencies, unsigned n, bool withCodes, Lh5Code& code) {
  code.used = BuildCodeLengths(frequencies, n, kLh5MaxCodeLength, code.lengths);
  code.single = 0;
  // With one member in use all lengths are 0, so single alone tells which it is. With none in use
  // it stays 0.
  if (code.used == 1) {
    for (unsigned i = 0; i < n; i++) {
      if (frequencies[i] > 0) code.single = i;
    }
  }
  if (withCodes && code.used >= 2) BuildCanonicalCodes(code.lengths, n, code.codes);
}

// Last symbol with a nonzero length, plus one.
unsigned LengthCount(const uint8_t* lengths, unsigned n) {
  while (n > 0 && lengths[n - 1] == 0) n--;
  return n;
}

// A length field: 3 bits, and from the escape up one 1 bit for each length
// past it and a closing 0 bit.
template <typename Bits>
void PutLengthField(Bits& out, unsigned length) {
  if (length < kLh5LengthEscape) {
    out.Put(length, kLh5LengthFieldBits);
  } else {
    out.Put(kLh5LengthEscape, kLh5LengthFieldBits);
    // At two past the escape this puts ((1 << 2) - 1) << 1 = 6 in 3 bits, the pattern 110.
    out.Put(((1u << (length - kLh5LengthEscape)) - 1) << 1, length - kLh5LengthEscape + 1);
  }
}

}  // namespace

void PlanBlock(const Frequencies& f, BlockPlan& plan, bool withCodes) {
  MakeCode(f.symbols, kLh5Symbols, withCodes, plan.symbols);
  MakeCode(f.distances, kLh5DistanceClasses, withCodes, plan.distances);
  plan.itemCount = 0;
  if (plan.symbols.used >= 2) {
    // Symbol code lengths as length-code items: runs of zeros get codes 0, 1
    // (3 to 18 with 4 bits) and 2 (20 to 531 with 9 bits).
    const uint8_t* lengths = plan.symbols.lengths;
    // Trailing zeros are left out, so the length at m - 1 is nonzero and every zero run below ends
    // before m.
    unsigned m = LengthCount(lengths, kLh5Symbols);
    plan.symbolLengthCount = m;
    unsigned count = 0;
    for (unsigned i = 0; i < m;) {
      if (lengths[i] != 0) {
        plan.items[count++] = {static_cast<uint8_t>(lengths[i] + kLh5LengthCodeBase), 0, 0};
        i++;
        continue;
      }
      unsigned run = 1;
      while (i + run < m && lengths[i + run] == 0) run++;
      constexpr unsigned kShortRunMost = kLh5ShortZeroRunBase + (1u << kLh5ShortZeroRunBits) - 1;
      if (run < kLh5ShortZeroRunBase) {
        for (unsigned k = 0; k < run; k++) plan.items[count++] = {0, 0, 0};
      } else if (run <= kShortRunMost) {
        plan.items[count++] = {1, kLh5ShortZeroRunBits, static_cast<uint16_t>(run - kLh5ShortZeroRunBase)};
      } else if (run < kLh5LongZeroRunBase) {
        // 19: too long for the short form, too short for the long one.
        plan.items[count++] = {0, 0, 0};
        // The single zero above leaves 18, whose extra value 18 - 3 = 15 is the highest that 4
        // bits hold.
        plan.items[count++] = {1, kLh5ShortZeroRunBits, static_cast<uint16_t>(run - 1 - kLh5ShortZeroRunBase)};
      } else {
        // A run of 20 puts 0. An alphabet has at most 512 members, so the 9 bits are enough for
        // any run.
        plan.items[count++] = {2, kLh5LongZeroRunBits, static_cast<uint16_t>(run - kLh5LongZeroRunBase)};
      }
      i += run;
    }
    plan.itemCount = count;
    uint32_t itemFrequencies[kLh5LengthCodes] = {};
    for (unsigned k = 0; k < count; k++) itemFrequencies[plan.items[k].code]++;
    MakeCode(itemFrequencies, kLh5LengthCodes, withCodes, plan.lengthCodes);
    if (plan.lengthCodes.used >= 2) {
      const uint8_t* codeLengths = plan.lengthCodes.lengths;
      unsigned n = LengthCount(codeLengths, kLh5LengthCodes);
      plan.lengthCodeCount = n;
      unsigned z = 0;
      const unsigned most = (1u << kLh5ZeroRunBits) - 1;
      // The run stops at the first nonzero length, at the largest value its field holds, or at n.
      // With no lengths past the third it stays 0.
      while (n > kLh5ZeroRunAfter && z < most && kLh5ZeroRunAfter + z < n &&
             codeLengths[kLh5ZeroRunAfter + z] == 0) {
        z++;
      }
      plan.zeroRun = z;
    }
  }
  if (plan.distances.used >= 2) {
    plan.distanceLengthCount = LengthCount(plan.distances.lengths, kLh5DistanceClasses);
  }
}

template <typename Bits>
void WriteBlockHeader(Bits& out, const BlockPlan& plan, uint32_t count) {
  out.Put(count, kLh5BlockSymbolsBits);
  if (plan.symbols.used <= 1) {
    // No length code is needed: it is given as a single symbol too.
    out.Put(0, kLh5LengthCodeCountBits);
    out.Put(0, kLh5LengthCodeCountBits);
    out.Put(0, kLh5SymbolCountBits);
    out.Put(plan.symbols.single, kLh5SymbolCountBits);
  } else {
    if (plan.lengthCodes.used <= 1) {
      out.Put(0, kLh5LengthCodeCountBits);
      out.Put(plan.lengthCodes.single, kLh5LengthCodeCountBits);
    } else {
      unsigned n = plan.lengthCodeCount;
      out.Put(n, kLh5LengthCodeCountBits);
      for (unsigned i = 0; i < n;) {
        PutLengthField(out, plan.lengthCodes.lengths[i]);
        i++;
        // Tested after the step, so the field follows the third length even when n ends there. If
        // the next two lengths are 0, zeroRun is 2 and i goes from 3 to 5.
        if (i == kLh5ZeroRunAfter) {
          out.Put(plan.zeroRun, kLh5ZeroRunBits);
          i += plan.zeroRun;
        }
      }
    }
    out.Put(plan.symbolLengthCount, kLh5SymbolCountBits);
    for (unsigned k = 0; k < plan.itemCount; k++) {
      const LengthItem& item = plan.items[k];
      // When a single length code is in use its length is 0, so an item costs only its extra bits.
      // Items without extra bits have width 0, which puts nothing.
      out.Put(plan.lengthCodes.codes[item.code], plan.lengthCodes.lengths[item.code]);
      out.Put(item.extra, item.extraBits);
    }
  }
  if (plan.distances.used <= 1) {
    out.Put(0, kLh5DistanceCountBits);
    out.Put(plan.distances.single, kLh5DistanceCountBits);
  } else {
    out.Put(plan.distanceLengthCount, kLh5DistanceCountBits);
    for (unsigned i = 0; i < plan.distanceLengthCount; i++) {
      PutLengthField(out, plan.distances.lengths[i]);
    }
  }
}

// The template's body is in this file, so both bit outputs are instantiated here for other files
// to link against.
template void WriteBlockHeader<BitCounter>(BitCounter&, const BlockPlan&, uint32_t);
template void WriteBlockHeader<BitWriter>(BitWriter&, const BlockPlan&, uint32_t);

uint64_t BlockBits(const BlockPlan& plan, const Frequencies& f) {
  BitCounter header;
  WriteBlockHeader(header, plan, f.count);
  uint64_t bits = header.bits;
  for (unsigned s = 0; s < kLh5Symbols; s++) {
    bits += uint64_t{f.symbols[s]} * plan.symbols.lengths[s];
  }
  for (unsigned c = 0; c < kLh5DistanceClasses; c++) {
    // Extra bits are counted even when a single distance class is in use and its code takes no
    // bits.
    bits += uint64_t{f.distances[c]} * (plan.distances.lengths[c] + ExtraBits(c));
  }
  return bits;
}

// The plan comes back without codes, so PlanBlock has to run again with them before WriteBlock can
// use it.
uint64_t PlannedBlockBits(const Frequencies& f, BlockPlan& plan) {
  PlanBlock(f, plan, false);
  return BlockBits(plan, f);
}

// The plan must hold codes and come from the frequencies of these same symbols: one it did not
// count may have length 0 and would vanish from the output.
void WriteBlock(BitWriter& out, const BlockPlan& plan, const Symbol* symbols, uint32_t count) {
  WriteBlockHeader(out, plan, count);
  const Lh5Code& sc = plan.symbols;
  const Lh5Code& dc = plan.distances;
  for (uint32_t k = 0; k < count; k++) {
    unsigned code = symbols[k].code;
    out.Put(sc.codes[code], sc.lengths[code]);
    if (code >= 256) {
      unsigned value = symbols[k].distance;
      unsigned c = DistanceClass(value);
      out.Put(dc.codes[c], dc.lengths[c]);
      // The class gives the top bit, so only the bits below it follow: in class 4, a value of 11
      // puts 11 - 8 = 3 in 3 bits. Classes 0 and 1 have none.
      if (c > 1) out.Put(value - (1u << (c - 1)), c - 1);
    }
  }
}
