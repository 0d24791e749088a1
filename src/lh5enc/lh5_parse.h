// Parsing and block splitting. The parse is a shortest path over the match
// finder's candidates, priced by the code lengths that a previous parse (at
// first a quick one) would get; the splitter cuts its symbols into small runs and merges neighbours
// while that makes the output smaller, each block priced exactly (header
// included) with its own length-limited Huffman codes.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "lh5enc/lh5_match_finder.h"
#include "lh5enc/lh5_prices.h"
#include "lh5enc/lh5_symbols.h"

// Symbols per run that the block splitter starts from: coarse runs for the
// blocks that the last parse is priced by, finer ones for the blocks written.
constexpr unsigned kCoarseSplitRun = 1024;
constexpr unsigned kSplitRun = 512;

// Prices that hold for the positions below end (and after the range before).
struct PriceRange {
  size_t end;
  const Prices* prices;
};

// A run of symbols that becomes one block.
struct BlockRun {
  size_t begin;  // first symbol
  Frequencies f;
  uint64_t bits;
};

class Lh5Parser {
 public:
  Lh5Parser();
  // The cheapest symbols for data[0 .. length) under the prices of ranges
  // (the last range ends at length or beyond), and their frequencies.
  void Parse(const uint8_t* data, size_t length, const Lh5MatchFinder& matches,
             const PriceRange* ranges, Frequencies& total);
  // A quick parse: the longest match, put off by one byte when the next
  // position has a longer one. Its frequencies are the first prices' guess.
  void QuickParse(const uint8_t* data, size_t length, const Lh5MatchFinder& matches,
                  Frequencies& total);
  // The last parse's symbols cut into blocks.
  std::vector<BlockRun> Split(size_t runSymbols = kSplitRun) const;
  const std::vector<Symbol>& Symbols() const { return symbols_; }

 private:
  // Cheapest cost to reach each position and the step that reaches it (its
  // length in the low half, a match's distance value in the high half).
  std::vector<uint32_t> cost_;
  std::vector<uint32_t> arrival_;
  std::vector<Symbol> symbols_;
};
