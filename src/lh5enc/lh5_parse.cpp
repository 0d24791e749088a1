#include "lh5enc/lh5_parse.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "lh5enc/lh5_block_format.h"

namespace {

// Above every cost a parse reaches, and positive as a signed number, so that
// costs compare alike signed or unsigned.
constexpr uint32_t kUnreached = 0x7FFFFFFFu;

// The step that reaches a position: its length, and a match's distance value.
constexpr uint32_t Arrival(unsigned length, unsigned distance) { return length | distance << 16; }

// Offers cost[len] for len from first to last, arrival via a match at
// distance, at start plus the length's price: where that is cheaper, it is
// taken. Four lengths at a time where the processor has SSE2; the lanes past
// last are read and written back unchanged (cost and lengthPrice have room).
inline void RelaxLengths(uint32_t* cost, uint32_t* arrival, const uint32_t* lengthPrice, uint32_t start,
                         unsigned distance, unsigned first, unsigned last) {
#if defined(__SSE2__)
  const __m128i starts = _mm_set1_epi32(static_cast<int>(start));
  const __m128i via = _mm_set1_epi32(static_cast<int>(Arrival(0, distance)));
  const __m128i end = _mm_set1_epi32(static_cast<int>(last + 1));
  const __m128i four = _mm_set1_epi32(4);
  __m128i lengths = _mm_setr_epi32(static_cast<int>(first), static_cast<int>(first + 1),
                                   static_cast<int>(first + 2), static_cast<int>(first + 3));
  for (unsigned len = first; len <= last; len += 4) {
    const __m128i sum = _mm_add_epi32(starts, _mm_loadu_si128(reinterpret_cast<const __m128i*>(lengthPrice + len)));
    const __m128i old = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cost + len));
    const __m128i better = _mm_and_si128(_mm_cmplt_epi32(sum, old), _mm_cmpgt_epi32(end, lengths));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(cost + len),
                     _mm_or_si128(_mm_and_si128(better, sum), _mm_andnot_si128(better, old)));
    const __m128i step = _mm_or_si128(via, lengths);
    const __m128i was = _mm_loadu_si128(reinterpret_cast<const __m128i*>(arrival + len));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(arrival + len),
                     _mm_or_si128(_mm_and_si128(better, step), _mm_andnot_si128(better, was)));
    lengths = _mm_add_epi32(lengths, four);
  }
#else
  for (unsigned len = first; len <= last; len++) {
    const uint32_t sum = start + lengthPrice[len];
    if (sum < cost[len]) {
      cost[len] = sum;
      arrival[len] = Arrival(len, distance);
    }
  }
#endif
}

}  // namespace

void CountSymbols(const Symbol* symbols, size_t count, Frequencies& f) {
  std::memset(&f, 0, sizeof f);
  for (size_t k = 0; k < count; k++) {
    f.symbols[symbols[k].code]++;
    if (symbols[k].code >= 256) f.distances[DistanceClass(symbols[k].distance)]++;
  }
  f.count = static_cast<uint32_t>(count);
}

Lh5Parser::Lh5Parser() {
  // Room past the last position for the lengths priced four at a time.
  cost_.resize(kLh5SegmentBytes + 1 + kLengthPricePad);
  arrival_.resize(kLh5SegmentBytes + 1 + kLengthPricePad);
  symbols_.resize(kLh5SegmentBytes);
  symbols_.clear();
}

void Lh5Parser::Parse(const uint8_t* data, size_t length, const Lh5MatchFinder& matches,
                      const PriceRange* ranges, Frequencies& total) {
  uint32_t* const cost = cost_.data();
  uint32_t* const arrival = arrival_.data();
  std::fill(cost, cost + length + 1, kUnreached);
  cost[0] = 0;
  const PriceRange* range = ranges;
  for (size_t i = 0; i < length;) {
    while (i >= range->end) range++;
    const Prices& prices = *range->prices;
    const uint32_t here = cost[i];
    const uint32_t viaLiteral = here + prices.literal[data[i]];
    if (viaLiteral < cost[i + 1]) {
      cost[i + 1] = viaLiteral;
      arrival[i + 1] = Arrival(1, 0);
    }
    const Candidate* c = matches.begin(i);
    const Candidate* cEnd = matches.end(i);
    if (matches.Forced(i)) {
      const Candidate& longest = cEnd[-1];
      const uint32_t sum = here + prices.length[longest.length] + DistancePrice(prices, longest.distance);
      if (sum < cost[i + longest.length]) {
        cost[i + longest.length] = sum;
        arrival[i + longest.length] = Arrival(longest.length, longest.distance);
      }
      i += longest.length;
      continue;
    }
    // Every length up to each candidate's, with the nearest distance that
    // gives it.
    unsigned len = kLh5MinMatch;
    for (; c < cEnd; c++) {
      RelaxLengths(cost + i, arrival + i, prices.length, here + DistancePrice(prices, c->distance),
                   c->distance, len, c->length);
      len = c->length + 1u;
    }
    i++;
  }

  // Walk back from the end, then turn the steps around.
  symbols_.clear();
  for (size_t at = length; at > 0;) {
    const unsigned len = arrival[at] & 0xFFFF;
    const unsigned distance = arrival[at] >> 16;
    at -= len;
    if (len == 1) {
      symbols_.push_back({data[at], 0});
    } else {
      symbols_.push_back({static_cast<uint16_t>(len + kLh5MatchBase), static_cast<uint16_t>(distance)});
    }
  }
  std::reverse(symbols_.begin(), symbols_.end());
  CountSymbols(symbols_.data(), symbols_.size(), total);
}

void Lh5Parser::QuickParse(const uint8_t* data, size_t length, const Lh5MatchFinder& matches,
                           Frequencies& total) {
  auto longest = [&](size_t i) -> const Candidate* {
    return matches.begin(i) == matches.end(i) ? nullptr : matches.end(i) - 1;
  };
  symbols_.clear();
  for (size_t i = 0; i < length;) {
    const Candidate* take = longest(i);
    // A match is put off by one byte when the next position has a longer one.
    if (take != nullptr && !matches.Forced(i) && i + 1 < length) {
      const Candidate* next = longest(i + 1);
      if (next != nullptr && next->length > take->length) take = nullptr;
    }
    if (take == nullptr) {
      symbols_.push_back({data[i], 0});
      i++;
    } else {
      symbols_.push_back({static_cast<uint16_t>(take->length + kLh5MatchBase), take->distance});
      i += take->length;
    }
  }
  CountSymbols(symbols_.data(), symbols_.size(), total);
}

std::vector<BlockRun> Lh5Parser::Split(size_t runSymbols) const {
  // Runs of kSplitRun symbols, merged pairwise, the most profitable merge
  // first, while a merge makes the output smaller.
  std::vector<BlockRun> runs;
  BlockPlan plan;
  for (size_t begin = 0; begin < symbols_.size(); begin += runSymbols) {
    BlockRun run;
    run.begin = begin;
    size_t end = std::min(symbols_.size(), begin + runSymbols);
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
    runs[best].bits -= static_cast<uint64_t>(gain[best]);
    runs[best].bits += runs[best + 1].bits;
    runs.erase(runs.begin() + static_cast<std::ptrdiff_t>(best) + 1);
    gain.erase(gain.begin() + static_cast<std::ptrdiff_t>(best) + 1);
    gain.back() = 0;
    gain[best] = best + 1 < runs.size() ? gainOf(best) : 0;
    if (best > 0) gain[best - 1] = gainOf(best - 1);
  }
  return runs;
}
