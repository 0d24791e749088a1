// A block's planned size is the size it is written with: the counting pass
// and the writing pass go through the same header routine.
#include "lh5enc/lh5_block_format.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

// Drops the bytes, since the test compares only the bit counts that the writers keep themselves.
struct Discard : ByteSink {
  void Write(const uint8_t*, size_t) override {}
};

Symbol Literal(unsigned byte) { return {static_cast<uint16_t>(byte), 0}; }
Symbol Match(unsigned length, unsigned distance) {
  return {static_cast<uint16_t>(length + kLh5MatchBase), static_cast<uint16_t>(distance)};
}

// A failed expectation prints what, which is the only sign of the case it came from.
struct BlockCase {
  const char* what;
  std::vector<Symbol> symbols;
};

std::vector<BlockCase> Cases() {
  // The fixed seed repeats the same draws on each run. The cases share this generator, so a draw
  // added to one changes the symbols of those after it.
  std::mt19937 rng(3);
  std::vector<BlockCase> cases;
  cases.push_back({"one literal only: the single-symbol form", std::vector<Symbol>(500, Literal('a'))});
  cases.push_back({"one match at one distance: single symbol and single distance",
                   std::vector<Symbol>(40, Match(256, 0))});
  {
    std::vector<Symbol> s;
    // The modulus 7 covers the seven characters and leaves out the terminating NUL.
    for (unsigned k = 0; k < 3000; k++) s.push_back(Literal("etaoin "[rng() % 7]));
    cases.push_back({"a few literals: long runs of unused symbols, no distances", s});
  }
  {
    std::vector<Symbol> s;
    for (unsigned k = 0; k < 6000; k++) {
      if (rng() % 3) {
        s.push_back(Literal(rng() % 256));
      } else {
        // Lengths run from 3 to 3 + 253 = 256, distance values from 0 to 8191.
        s.push_back(Match(3 + rng() % 254, rng() % 8192));
      }
    }
    cases.push_back({"every kind: all literals, many lengths and distance classes", s});
  }
  {
    // Skewed: long codes (length fields past 7) and zero runs of every size.
    std::vector<Symbol> s;
    for (unsigned k = 0; k < 20000; k++) {
      unsigned r = rng() % 1000;
      if (r < 700) s.push_back(Literal('x'));
      else if (r < 990) s.push_back(Literal(r % 40));
      else s.push_back(Match(3 + (k % 19) * 13, (1u << (k % 13)) - 1));
    }
    // Bytes 100, 121, 142 and so on to 247 occur once each among some 20000 symbols, against about
    // 14000 for 'x'.
    for (unsigned b = 100; b < 256; b += 21) s.push_back(Literal(b));
    cases.push_back({"skewed frequencies and scattered symbols", s});
  }
  return cases;
}

TEST(Lh5BlockFormat, ThePlannedSizeIsTheWrittenSize) {
  for (const BlockCase& c : Cases()) {
    Frequencies f;
    CountSymbols(c.symbols.data(), c.symbols.size(), f);
    // Two plans, so that the block is written from what PlanBlock made and not from what the
    // sizing call left behind.
    BlockPlan sizing, plan;
    const uint64_t planned = PlannedBlockBits(f, sizing);
    PlanBlock(f, plan);

    Discard sink;
    BitWriter header(sink);
    BitCounter counted;
    WriteBlockHeader(header, plan, f.count);
    WriteBlockHeader(counted, plan, f.count);
    EXPECT_EQ(counted.bits, header.BitCount()) << c.what;

    // A fresh writer starts its count at zero, so the total takes in this block alone, header and
    // symbols.
    BitWriter whole(sink);
    WriteBlock(whole, plan, c.symbols.data(), f.count);
    EXPECT_EQ(planned, whole.BitCount()) << c.what;
  }
}

}  // namespace
