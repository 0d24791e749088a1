/*
 * Turns symbol and distance frequencies into a block plan, then measures the block or writes it to
 * a bit stream. PlanBlock must run first, since the size count and the writer both read the codes,
 * length items and counts it leaves in the plan. The header goes through one template for counting
 * and for writing, so the measured size follows the written layout.
 */
#include "pack/lh5_block_format.h"

#include "pack/huffman.h"

namespace {

// Builds canonical codes only for two or more members in use; a lone member is remembered in
// single, which stays 0 when there is none.
void MakeCode(const uint32_t* frequencies, unsigned n, Lh5Code& code) {
  code.used = BuildCodeLengths(frequencies, n, kMaxCodeLength, code.lengths);
  code.single = 0;
  if (code.used == 1) {
    for (unsigned i = 0; i < n; i++) {
      if (frequencies[i] > 0) code.single = i;
    }
  }
  if (code.used >= 2) BuildCanonicalCodes(code.lengths, n, code.codes);
}

// Last symbol with a nonzero length, plus one.
unsigned LengthCount(const uint8_t* lengths, unsigned n) {
  while (n > 0 && lengths[n - 1] == 0) n--;
  return n;
}

// A length field: 3 bits, and for 7 and up length - 7 one bits and a closing
// zero bit.
template <typename Bits>
void PutLengthField(Bits& out, unsigned length) {
  if (length < 7) {
    out.Put(length, 3);
  } else {
    out.Put(7, 3);
    // Length 9, for example, gives 7 in 3 bits and then binary 110 in 3 bits.
    out.Put(((1u << (length - 7)) - 1) << 1, length - 6);
  }
}

}  // namespace

void PlanBlock(const Frequencies& f, BlockPlan& plan) {
  MakeCode(f.symbols, kLh5Symbols, plan.symbols);
  MakeCode(f.distances, kLh5DistanceClasses, plan.distances);
  plan.itemCount = 0;
  if (plan.symbols.used >= 2) {
    // Symbol code lengths as length-code items: runs of zeros get codes 0, 1
    // (3 to 18 with 4 bits) and 2 (20 to 531 with 9 bits).
    const uint8_t* lengths = plan.symbols.lengths;
    // Trailing zeros are cut off here, so every zero run found below is followed by a nonzero
    // length.
    unsigned m = LengthCount(lengths, kLh5Symbols);
    plan.symbolLengthCount = m;
    unsigned count = 0;
    for (unsigned i = 0; i < m;) {
      if (lengths[i] != 0) {
        // Shifted by 2 because codes 0 to 2 stand for zero runs.
        plan.items[count++] = {static_cast<uint8_t>(lengths[i] + 2), 0, 0};
        i++;
        continue;
      }
      unsigned run = 1;
      while (i + run < m && lengths[i + run] == 0) run++;
      if (run <= 2) {
        for (unsigned k = 0; k < run; k++) plan.items[count++] = {0, 0, 0};
      } else if (run <= 18) {
        plan.items[count++] = {1, 4, static_cast<uint16_t>(run - 3)};
      } else if (run == 19) {
        // 19 is one too many for code 1 and one too few for code 2, so it becomes a single zero
        // and a run of 18 (15 + 3).
        plan.items[count++] = {0, 0, 0};
        plan.items[count++] = {1, 4, 15};
      } else {
        plan.items[count++] = {2, 9, static_cast<uint16_t>(run - 20)};
      }
      i += run;
    }
    plan.itemCount = count;
    uint32_t itemFrequencies[kLh5LengthCodes] = {};
    for (unsigned k = 0; k < count; k++) itemFrequencies[plan.items[k].code]++;
    MakeCode(itemFrequencies, kLh5LengthCodes, plan.lengthCodes);
    if (plan.lengthCodes.used >= 2) {
      const uint8_t* codeLengths = plan.lengthCodes.lengths;
      unsigned n = LengthCount(codeLengths, kLh5LengthCodes);
      plan.lengthCodeCount = n;
      // Zero lengths right after the third, at most 3 so that the number fits its 2-bit field.
      unsigned z = 0;
      while (n > 3 && z < 3 && 3 + z < n && codeLengths[3 + z] == 0) z++;
      plan.zeroRun = z;
    }
  }
  if (plan.distances.used >= 2) {
    plan.distanceLengthCount = LengthCount(plan.distances.lengths, kLh5DistanceClasses);
  }
}

template <typename Bits>
void WriteBlockHeader(Bits& out, const BlockPlan& plan, uint32_t count) {
  out.Put(count, 16);
  if (plan.symbols.used <= 1) {
    out.Put(0, 5);
    out.Put(0, 5);
    out.Put(0, 9);
    out.Put(plan.symbols.single, 9);
  } else {
    if (plan.lengthCodes.used <= 1) {
      out.Put(0, 5);
      out.Put(plan.lengthCodes.single, 5);
    } else {
      unsigned n = plan.lengthCodeCount;
      out.Put(n, 5);
      for (unsigned i = 0; i < n;) {
        PutLengthField(out, plan.lengthCodes.lengths[i]);
        i++;
        // Comes up also when n is exactly 3; the field is then still written, as 0.
        if (i == 3) {
          out.Put(plan.zeroRun, 2);
          i += plan.zeroRun;
        }
      }
    }
    out.Put(plan.symbolLengthCount, 9);
    for (unsigned k = 0; k < plan.itemCount; k++) {
      const LengthItem& item = plan.items[k];
      out.Put(plan.lengthCodes.codes[item.code], plan.lengthCodes.lengths[item.code]);
      out.Put(item.extra, item.extraBits);
    }
  }
  if (plan.distances.used <= 1) {
    out.Put(0, 4);
    out.Put(plan.distances.single, 4);
  } else {
    out.Put(plan.distanceLengthCount, 4);
    for (unsigned i = 0; i < plan.distanceLengthCount; i++) {
      PutLengthField(out, plan.distances.lengths[i]);
    }
  }
}

// The template's body is visible only here, so other sources can link to just these two
// instantiations.
template void WriteBlockHeader<BitCounter>(BitCounter&, const BlockPlan&, uint32_t);
template void WriteBlockHeader<BitWriter>(BitWriter&, const BlockPlan&, uint32_t);

// Needs the frequencies the plan was made from; the body's size is each count times its code
// length, plus the extra bits for distances.
uint64_t BlockBits(const BlockPlan& plan, const Frequencies& f) {
  BitCounter header;
  WriteBlockHeader(header, plan, f.count);
  uint64_t bits = header.bits;
  for (unsigned s = 0; s < kLh5Symbols; s++) {
    bits += uint64_t{f.symbols[s]} * plan.symbols.lengths[s];
  }
  for (unsigned c = 0; c < kLh5DistanceClasses; c++) {
    bits += uint64_t{f.distances[c]} * (plan.distances.lengths[c] + ExtraBits(c));
  }
  return bits;
}

uint64_t PlannedBlockBits(const Frequencies& f, BlockPlan& plan) {
  PlanBlock(f, plan);
  return BlockBits(plan, f);
}

// The symbols must be the ones counted for the plan, and count must fit 16 bits.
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
      // Value 100 is in class 7 (64 to 127), so 36 follows in 6 bits; classes 0 and 1 hold one
      // value each and need nothing more.
      if (c > 1) out.Put(value - (1u << (c - 1)), c - 1);
    }
  }
}
