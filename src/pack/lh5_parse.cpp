/*
 * Turns one segment and its match candidates into the cheapest list of literals and matches under
 * the given prices, then cuts that list into blocks. Parse leaves its result in symbols_, which
 * Split reads, so Split works on the latest Parse. The cost and arrival arrays are sized once for
 * a full segment and reused by each parse.
 */
#include "pack/lh5_parse.h"

#include <algorithm>
#include <cstring>

#include "pack/lh5_block_format.h"

namespace {

constexpr uint32_t kUnreached = 0xFFFFFFFFu;

}  // namespace

void CountSymbols(const Symbol* symbols, size_t count, Frequencies& f) {
  std::memset(&f, 0, sizeof f);
  for (size_t k = 0; k < count; k++) {
    f.symbols[symbols[k].code]++;
    // A literal carries distance 0 as a filler, so only codes from 256 up, the matches, count
    // towards the distance classes.
    if (symbols[k].code >= 256) f.distances[DistanceClass(symbols[k].distance)]++;
  }
  f.count = static_cast<uint32_t>(count);
}

Lh5Parser::Lh5Parser() {
  cost_.resize(kLh5SegmentBytes + 1);
  arrivalLength_.resize(kLh5SegmentBytes + 1);
  arrivalDistance_.resize(kLh5SegmentBytes + 1);
  // Clearing keeps the capacity, and a parse yields at most one symbol per byte, so Parse can
  // append without reallocating.
  symbols_.resize(kLh5SegmentBytes);
  symbols_.clear();
}

void Lh5Parser::Parse(const uint8_t* data, size_t length, const Lh5MatchFinder& matches,
                      const PriceRange* ranges, Frequencies& total) {
  std::fill(cost_.begin(), cost_.begin() + static_cast<std::ptrdiff_t>(length) + 1, kUnreached);
  cost_[0] = 0;
  // i only grows, so range never has to step back; the ranges must be in ascending order and the
  // last must reach length.
  const PriceRange* range = ranges;
  for (size_t i = 0; i < length;) {
    while (i >= range->end) range++;
    const Prices& prices = *range->prices;
    const uint32_t here = cost_[i];
    const uint32_t viaLiteral = here + prices.literal[data[i]];
    if (viaLiteral < cost_[i + 1]) {
      cost_[i + 1] = viaLiteral;
      arrivalLength_[i + 1] = 1;
    }
    const Candidate* c = matches.begin(i);
    const Candidate* cEnd = matches.end(i);
    // Positions inside a forced match are skipped, so a path that stops at one of them is never
    // continued.
    if (matches.Forced(i)) {
      const Candidate& longest = cEnd[-1];
      const uint32_t sum = here + prices.length[longest.length] + DistancePrice(prices, longest.distance);
      if (sum < cost_[i + longest.length]) {
        cost_[i + longest.length] = sum;
        arrivalLength_[i + longest.length] = longest.length;
        arrivalDistance_[i + longest.length] = longest.distance;
      }
      i += longest.length;
      continue;
    }
    // len carries on from one candidate to the next, so each length is priced once, with the first
    // candidate that reaches it. Candidates (length 5, distance 10) and (9, 300) give lengths 3 to
    // 5 distance 10 and lengths 6 to 9 distance 300.
    unsigned len = kLh5MinMatch;
    for (; c < cEnd; c++) {
      const uint32_t start = here + DistancePrice(prices, c->distance);
      for (; len <= c->length; len++) {
        const uint32_t sum = start + prices.length[len];
        if (sum < cost_[i + len]) {
          cost_[i + len] = sum;
          arrivalLength_[i + len] = static_cast<uint16_t>(len);
          arrivalDistance_[i + len] = c->distance;
        }
      }
    }
    i++;
  }

  // Walk back from the end, then turn the steps around.
  symbols_.clear();
  for (size_t at = length; at > 0;) {
    const unsigned len = arrivalLength_[at];
    at -= len;
    // A literal step does not write arrivalDistance_, which may hold an older value there, so it
    // must not be read.
    if (len == 1) {
      symbols_.push_back({data[at], 0});
    } else {
      symbols_.push_back({static_cast<uint16_t>(len + kLh5MatchBase), arrivalDistance_[at + len]});
    }
  }
  std::reverse(symbols_.begin(), symbols_.end());
  CountSymbols(symbols_.data(), symbols_.size(), total);
}

std::vector<BlockRun> Lh5Parser::Split() const {
  // Runs of kSplitRun symbols, merged pairwise, the most profitable merge
  // first, while a merge makes the output smaller.
  std::vector<BlockRun> runs;
  BlockPlan plan;
  for (size_t begin = 0; begin < symbols_.size(); begin += kSplitRun) {
    BlockRun run;
    run.begin = begin;
    size_t end = std::min(symbols_.size(), begin + kSplitRun);
    CountSymbols(symbols_.data() + begin, end - begin, run.f);
    run.bits = PlannedBlockBits(run.f, plan);
    runs.push_back(run);
  }
  // gain[k]: bits saved by merging runs k and k+1 (negative: a loss).
  std::vector<int64_t> gain(runs.size(), 0);
  auto mergedBits = [&](const BlockRun& a, const BlockRun& b) {
    Frequencies f = a.f;
    Add(f, b.f);
    return PlannedBlockBits(f, plan);
  };
  auto gainOf = [&](size_t k) {
    return static_cast<int64_t>(runs[k].bits + runs[k + 1].bits) -
           static_cast<int64_t>(mergedBits(runs[k], runs[k + 1]));
  };
  for (size_t k = 0; k + 1 < runs.size(); k++) gain[k] = gainOf(k);
  while (runs.size() > 1) {
    size_t best = 0;
    for (size_t k = 1; k + 1 < runs.size(); k++) {
      if (gain[k] > gain[best]) best = k;
    }
    if (gain[best] <= 0) break;
    Add(runs[best].f, runs[best + 1].f);
    // This gives the merged price without computing it again: 1000 and 900 bits with a gain of 150
    // become 1750.
    runs[best].bits -= static_cast<uint64_t>(gain[best]);
    runs[best].bits += runs[best + 1].bits;
    runs.erase(runs.begin() + static_cast<std::ptrdiff_t>(best) + 1);
    gain.erase(gain.begin() + static_cast<std::ptrdiff_t>(best) + 1);
    // The last run has no right neighbour, so its entry stays 0. Only the pairs that touch the
    // merged run need new gains.
    gain.back() = 0;
    gain[best] = best + 1 < runs.size() ? gainOf(best) : 0;
    if (best > 0) gain[best - 1] = gainOf(best - 1);
  }
  return runs;
}
