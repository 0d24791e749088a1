#include "pack/lh5_encoder.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "pack/huffman.h"

namespace {

// Input per segment: a block's symbol count is 16 bits, and a segment of this
// many bytes can never need more symbols than that.
constexpr unsigned kSegmentBytes = 65535;
constexpr unsigned kBufferBytes = kLh5WindowSize + kSegmentBytes + kLh5MaxMatch;
constexpr unsigned kHashBits = 15;
constexpr unsigned kHashSize = 1u << kHashBits;
// Tree slots: more than a window's worth, so that a slot is reused only after
// its position has left the window.
constexpr unsigned kTreeMask = 2 * kLh5WindowSize - 1;
// Symbols per run that the block splitter starts from.
constexpr unsigned kSplitRun = 1024;
constexpr uint32_t kUnreached = 0xFFFFFFFFu;
// Room for the match candidates of a segment: two a position on average, more
// than text or code needs (long runs are taken outright and have none).
constexpr size_t kCandidateRoom = 2 * size_t{kSegmentBytes};

// A distance value (back-distance - 1) 0 is class 0; otherwise its class is its
// bit length: class j holds 2^(j-1) .. 2^j - 1 and carries j-1 extra bits.
inline unsigned DistanceClass(unsigned value) {
  return value == 0 ? 0 : 32 - static_cast<unsigned>(__builtin_clz(value));
}

inline unsigned ExtraBits(unsigned distanceClass) {
  return distanceClass > 1 ? distanceClass - 1 : 0;
}

// One coded item: a literal (code below 256) or a match (code kLh5MatchBase + length,
// distance value beside it).
struct Symbol {
  uint16_t code;
  uint16_t distance;
};

// A match candidate at a position: the nearest distance value giving length.
struct Candidate {
  uint16_t length;
  uint16_t distance;
};

// Bits an item would cost under some code.
struct Prices {
  uint32_t literal[256];
  uint32_t length[kLh5MaxMatch + 1];
  uint32_t distanceClass[kLh5DistanceClasses];  // extra bits included
};

// Frequencies of one run of symbols.
struct Frequencies {
  uint32_t symbols[kLh5Symbols];
  uint32_t distances[kLh5DistanceClasses];
  uint32_t count;
};

void Add(Frequencies& into, const Frequencies& from) {
  for (unsigned i = 0; i < kLh5Symbols; i++) into.symbols[i] += from.symbols[i];
  for (unsigned i = 0; i < kLh5DistanceClasses; i++) into.distances[i] += from.distances[i];
  into.count += from.count;
}

// One alphabet's code within a block. With fewer than two members in use the
// stream gives the code as a single member of no bits (count 0, then value).
struct Code {
  uint8_t lengths[kLh5Symbols];
  uint16_t codes[kLh5Symbols];
  unsigned used;
  unsigned single;
};

void MakeCode(const uint32_t* frequencies, unsigned n, Code& code) {
  code.used = BuildCodeLengths(frequencies, n, kLh5MaxCodeLength, code.lengths);
  code.single = 0;
  if (code.used == 1) {
    for (unsigned i = 0; i < n; i++) {
      if (frequencies[i] > 0) code.single = i;
    }
  }
  if (code.used >= 2) BuildCanonicalCodes(code.lengths, n, code.codes);
}

// Last member with a nonzero length, plus one.
unsigned LengthCount(const uint8_t* lengths, unsigned n) {
  while (n > 0 && lengths[n - 1] == 0) n--;
  return n;
}

// Bits of a length field in the 3-bit form (7 and up go on in unary).
inline unsigned LengthFieldBits(unsigned length) { return length < 7 ? 3 : length - 3; }

// One item of the symbol code lengths, written with the length code.
struct LengthItem {
  uint8_t code;
  uint8_t extraBits;
  uint16_t extra;
};

// Everything needed to write one block, and its exact size in bits.
struct BlockPlan {
  Code symbols;
  Code distances;
  Code lengthCodes;
  LengthItem items[kLh5Symbols];
  unsigned itemCount;
  unsigned symbolLengthCount;    // m
  unsigned lengthCodeCount;      // n
  unsigned zeroRun;              // z, after the third length-code length
  unsigned distanceLengthCount;  // p
  uint64_t bits;
};

void PlanBlock(const Frequencies& f, BlockPlan& plan) {
  MakeCode(f.symbols, kLh5Symbols, plan.symbols);
  MakeCode(f.distances, kLh5DistanceClasses, plan.distances);
  uint64_t bits = 16;

  if (plan.symbols.used <= 1) {
    bits += 5 + 5 + 9 + 9;
    plan.itemCount = 0;
  } else {
    // Symbol code lengths as length-code items: runs of zeros get codes 0, 1
    // (3 to 18 with 4 bits) and 2 (20 to 531 with 9 bits).
    const uint8_t* lengths = plan.symbols.lengths;
    unsigned m = LengthCount(lengths, kLh5Symbols);
    plan.symbolLengthCount = m;
    unsigned count = 0;
    for (unsigned i = 0; i < m;) {
      if (lengths[i] != 0) {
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

    if (plan.lengthCodes.used <= 1) {
      bits += 5 + 5;
    } else {
      const uint8_t* codeLengths = plan.lengthCodes.lengths;
      unsigned n = LengthCount(codeLengths, kLh5LengthCodes);
      plan.lengthCodeCount = n;
      unsigned z = 0;
      while (n > 3 && z < 3 && 3 + z < n && codeLengths[3 + z] == 0) z++;
      plan.zeroRun = z;
      bits += 5;
      for (unsigned i = 0; i < n;) {
        bits += LengthFieldBits(codeLengths[i]);
        i++;
        if (i == 3) {
          bits += 2;
          i += z;
        }
      }
    }
    bits += 9;
    for (unsigned k = 0; k < count; k++) {
      bits += plan.lengthCodes.lengths[plan.items[k].code] + plan.items[k].extraBits;
    }
  }

  if (plan.distances.used <= 1) {
    bits += 4 + 4;
  } else {
    unsigned p = LengthCount(plan.distances.lengths, kLh5DistanceClasses);
    plan.distanceLengthCount = p;
    bits += 4;
    for (unsigned i = 0; i < p; i++) bits += LengthFieldBits(plan.distances.lengths[i]);
  }

  for (unsigned s = 0; s < kLh5Symbols; s++) {
    bits += uint64_t{f.symbols[s]} * plan.symbols.lengths[s];
  }
  for (unsigned c = 0; c < kLh5DistanceClasses; c++) {
    bits += uint64_t{f.distances[c]} * (plan.distances.lengths[c] + ExtraBits(c));
  }
  plan.bits = bits;
}

void PutLengthField(BitWriter& out, unsigned length) {
  if (length < 7) {
    out.Put(length, 3);
  } else {
    out.Put(7, 3);
    // length - 7 one bits, then the closing zero bit.
    out.Put(((1u << (length - 7)) - 1) << 1, length - 6);
  }
}

void WriteBlock(BitWriter& out, const BlockPlan& plan, const Symbol* symbols, uint32_t count) {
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
  const Code& sc = plan.symbols;
  const Code& dc = plan.distances;
  for (uint32_t k = 0; k < count; k++) {
    unsigned code = symbols[k].code;
    out.Put(sc.codes[code], sc.lengths[code]);
    if (code >= 256) {
      unsigned value = symbols[k].distance;
      unsigned c = DistanceClass(value);
      out.Put(dc.codes[c], dc.lengths[c]);
      if (c > 1) out.Put(value - (1u << (c - 1)), c - 1);
    }
  }
}

// Prices in sixteenths of a bit, from how often each member was used: the
// information content of a member, -log2 of its share. Finer than whole code
// lengths, so that the parse can tell near choices apart. A member not used
// is priced as though it had been seen half a time.
constexpr uint32_t kPriceScale = 16;

void PricesFromFrequencies(const Frequencies& f, Prices& prices) {
  auto price = [](uint32_t count, double total) -> uint32_t {
    double share = (count > 0 ? count : 0.5) / total;
    return static_cast<uint32_t>(-std::log2(share) * kPriceScale + 0.5);
  };
  double symbolTotal = std::max<uint32_t>(1, f.count);
  for (unsigned b = 0; b < 256; b++) prices.literal[b] = price(f.symbols[b], symbolTotal);
  for (unsigned len = kLh5MinMatch; len <= kLh5MaxMatch; len++) {
    prices.length[len] = price(f.symbols[len + kLh5MatchBase], symbolTotal);
  }
  uint32_t matches = 0;
  for (unsigned c = 0; c < kLh5DistanceClasses; c++) matches += f.distances[c];
  double distanceTotal = std::max<uint32_t>(1, matches);
  for (unsigned c = 0; c < kLh5DistanceClasses; c++) {
    prices.distanceClass[c] = price(f.distances[c], distanceTotal) + ExtraBits(c) * kPriceScale;
  }
}

// Prices before anything is known: literals of 8 bits, short matches cheaper
// than long ones, far distances dearer by their extra bits.
void StartingPrices(Prices& prices) {
  for (unsigned b = 0; b < 256; b++) prices.literal[b] = 8 * kPriceScale;
  for (unsigned len = kLh5MinMatch; len <= kLh5MaxMatch; len++) {
    prices.length[len] = kPriceScale * (5 + (32 - static_cast<unsigned>(__builtin_clz(len - 2))) / 2);
  }
  for (unsigned c = 0; c < kLh5DistanceClasses; c++) {
    prices.distanceClass[c] = kPriceScale * (3 + ExtraBits(c) + (c > 8 ? 1 : 0));
  }
}

inline uint32_t DistancePrice(const Prices& prices, unsigned value) {
  return prices.distanceClass[DistanceClass(value)];
}

inline uint32_t Hash3(const uint8_t* p) {
  uint32_t v = p[0] | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16);
  return (v * 2654435761u) >> (32 - kHashBits);
}

// Bytes equal at a and b, at most limit.
inline unsigned MatchLength(const uint8_t* a, const uint8_t* b, unsigned limit) {
  unsigned n = 0;
  while (n + 8 <= limit) {
    uint64_t x, y;
    std::memcpy(&x, a + n, 8);
    std::memcpy(&y, b + n, 8);
    if (x != y) return n + static_cast<unsigned>(__builtin_ctzll(x ^ y)) / 8;
    n += 8;
  }
  while (n < limit && a[n] == b[n]) n++;
  return n;
}

}  // namespace

struct Lh5SegmentCoder::State {
  explicit State(const Lh5Options& o) : options(o) {
    buffer.resize(kBufferBytes);
    head.assign(kHashSize, 0);
    tree.assign(2 * (kTreeMask + 1), 0);
    candidateStart.resize(kSegmentBytes + 1);
    forced.resize(kSegmentBytes);
    cost.resize(kSegmentBytes + 1);
    arrivalLength.resize(kSegmentBytes + 1);
    arrivalDistance.resize(kSegmentBytes + 1);
    // The working lists at their full size from the start, so that a worker's
    // memory is what it is after its first segment, not the most that the
    // segments it happened to meet needed.
    symbols.resize(kSegmentBytes);
    symbols.clear();
    candidates.resize(kCandidateRoom);
    candidates.clear();
    blockPrices.resize(kSegmentBytes / kSplitRun + 1);
    StartingPrices(prices);
  }

  void CodeSegment(size_t length);
  void FindCandidates(size_t length);
  unsigned SearchTree(size_t at, unsigned matchLimit, bool keep);
  // Prices that hold for the positions below end (and after the range before).
  struct PriceRange {
    size_t end;
    const Prices* prices;
  };
  void Parse(size_t length, const PriceRange* ranges, Frequencies& total);
  struct Run {
    size_t begin;  // first symbol
    Frequencies f;
    uint64_t bits;
  };
  std::vector<Run> Split();
  void Write(const std::vector<Run>& runs);

  BitWriter* bits = nullptr;  // where the segment's blocks go
  Lh5Options options;

  // Input: buffer[0] is the byte at input position base; the segment being
  // coded starts at buffer[segment]; filled bytes are valid.
  std::vector<uint8_t> buffer;
  uint64_t base = 0;
  size_t segment = 0;
  size_t filled = 0;

  // Match trees: input position + 1 of the newest position with each hash (the
  // root of its tree), and for each position (by its low bits) its two
  // subtrees, smaller and larger; 0 is no position.
  std::vector<uint32_t> head;
  std::vector<uint32_t> tree;

  // The current segment's candidates (those of position i start at
  // candidateStart[i]) and the positions where a long match is taken outright.
  std::vector<uint32_t> candidateStart;
  std::vector<Candidate> candidates;
  std::vector<uint8_t> forced;

  // The shortest-path parse: cheapest cost to reach each position and the
  // step that reaches it.
  std::vector<uint32_t> cost;
  std::vector<uint16_t> arrivalLength;
  std::vector<uint16_t> arrivalDistance;
  std::vector<Symbol> symbols;

  Prices prices;
  std::vector<Prices> blockPrices;  // one a block, for the parse priced block by block
};

// Binary-tree match finding: the positions of the last window that share a
// three-byte hash form a binary search tree ordered by the bytes that follow
// them. Walking it from the newest position visits the closest and longest
// matches first, and the walk rebuilds the tree with the current position as
// its root, so each position is searched and entered in one pass.
unsigned Lh5SegmentCoder::State::SearchTree(size_t at, unsigned matchLimit, bool keep) {
  const uint8_t* data = buffer.data();
  const uint8_t* here = data + at;
  const unsigned treeLimit = static_cast<unsigned>(std::min<size_t>(kLh5MaxMatch, filled - at));
  const uint32_t position = static_cast<uint32_t>(base + at);
  const uint32_t h = Hash3(here);
  uint32_t cur = head[h];
  head[h] = position + 1;
  uint32_t* smaller = &tree[2 * (position & kTreeMask)];
  uint32_t* larger = &tree[2 * (position & kTreeMask) + 1];
  unsigned smallerLength = 0, largerLength = 0;
  unsigned best = kLh5MinMatch - 1;
  unsigned depth = options.treeDepth;
  for (;;) {
    if (cur == 0 || position - (cur - 1) > kLh5WindowSize || depth-- == 0) {
      *smaller = *larger = 0;
      break;
    }
    const uint32_t earlier = cur - 1;
    const uint8_t* there = data + (earlier - base);
    uint32_t* pair = &tree[2 * (earlier & kTreeMask)];
    unsigned len = std::min(smallerLength, largerLength);
    if (there[len] == here[len]) {
      len += 1 + MatchLength(there + len + 1, here + len + 1, treeLimit - len - 1);
      if (keep) {
        unsigned usable = std::min(len, matchLimit);
        if (usable > best) {
          best = usable;
          candidates.push_back({static_cast<uint16_t>(usable),
                                static_cast<uint16_t>(position - earlier - 1)});
        }
      }
      if (len >= treeLimit) {
        // Equal as far as we look: the earlier position's subtrees become ours.
        *smaller = pair[0];
        *larger = pair[1];
        break;
      }
    }
    if (there[len] < here[len]) {
      *smaller = cur;
      smaller = &pair[1];
      cur = *smaller;
      smallerLength = len;
    } else {
      *larger = cur;
      larger = &pair[0];
      cur = *larger;
      largerLength = len;
    }
  }
  return best >= kLh5MinMatch ? best : 0;
}

void Lh5SegmentCoder::State::FindCandidates(size_t length) {
  candidates.clear();
  for (size_t i = 0; i < length;) {
    const size_t at = segment + i;
    candidateStart[i] = static_cast<uint32_t>(candidates.size());
    forced[i] = 0;
    if (at + kLh5MinMatch > filled) {
      i++;
      continue;
    }
    const unsigned limit = static_cast<unsigned>(std::min<size_t>(kLh5MaxMatch, length - i));
    unsigned best = SearchTree(at, limit, limit >= kLh5MinMatch);
    if (best >= options.niceLength) {
      // Taken outright: the positions it covers are entered, not searched.
      forced[i] = 1;
      for (unsigned k = 1; k < best; k++) {
        candidateStart[i + k] = static_cast<uint32_t>(candidates.size());
        forced[i + k] = 0;
        if (at + k + kLh5MinMatch <= filled) SearchTree(at + k, 0, false);
      }
      i += best;
    } else {
      i++;
    }
  }
  candidateStart[length] = static_cast<uint32_t>(candidates.size());
}

void Lh5SegmentCoder::State::Parse(size_t length, const PriceRange* ranges, Frequencies& total) {
  const uint8_t* data = buffer.data() + segment;
  std::fill(cost.begin(), cost.begin() + static_cast<std::ptrdiff_t>(length) + 1, kUnreached);
  cost[0] = 0;
  const PriceRange* range = ranges;
  for (size_t i = 0; i < length;) {
    while (i >= range->end) range++;
    const Prices& prices = *range->prices;
    const uint32_t here = cost[i];
    const uint32_t viaLiteral = here + prices.literal[data[i]];
    if (viaLiteral < cost[i + 1]) {
      cost[i + 1] = viaLiteral;
      arrivalLength[i + 1] = 1;
    }
    const Candidate* c = candidates.data() + candidateStart[i];
    const Candidate* cEnd = candidates.data() + candidateStart[i + 1];
    if (forced[i]) {
      const Candidate& longest = cEnd[-1];
      const uint32_t total = here + prices.length[longest.length] + DistancePrice(prices, longest.distance);
      if (total < cost[i + longest.length]) {
        cost[i + longest.length] = total;
        arrivalLength[i + longest.length] = longest.length;
        arrivalDistance[i + longest.length] = longest.distance;
      }
      i += longest.length;
      continue;
    }
    unsigned len = kLh5MinMatch;
    for (; c < cEnd; c++) {
      const uint32_t start = here + DistancePrice(prices, c->distance);
      for (; len <= c->length; len++) {
        const uint32_t total = start + prices.length[len];
        if (total < cost[i + len]) {
          cost[i + len] = total;
          arrivalLength[i + len] = static_cast<uint16_t>(len);
          arrivalDistance[i + len] = c->distance;
        }
      }
    }
    i++;
  }

  // Walk back from the end, then turn the steps around.
  symbols.clear();
  for (size_t at = length; at > 0;) {
    const unsigned len = arrivalLength[at];
    at -= len;
    if (len == 1) {
      symbols.push_back({data[at], 0});
    } else {
      symbols.push_back({static_cast<uint16_t>(len + kLh5MatchBase), arrivalDistance[at + len]});
    }
  }
  std::reverse(symbols.begin(), symbols.end());

  std::memset(&total, 0, sizeof total);
  for (const Symbol& s : symbols) {
    total.symbols[s.code]++;
    if (s.code >= 256) total.distances[DistanceClass(s.distance)]++;
  }
  total.count = static_cast<uint32_t>(symbols.size());
}

std::vector<Lh5SegmentCoder::State::Run> Lh5SegmentCoder::State::Split() {
  // Runs of kSplitRun symbols, merged pairwise, the most profitable merge
  // first, while a merge makes the output smaller.
  std::vector<Run> runs;
  BlockPlan plan;
  for (size_t begin = 0; begin < symbols.size(); begin += kSplitRun) {
    Run run;
    run.begin = begin;
    std::memset(&run.f, 0, sizeof run.f);
    size_t end = std::min(symbols.size(), begin + kSplitRun);
    for (size_t k = begin; k < end; k++) {
      run.f.symbols[symbols[k].code]++;
      if (symbols[k].code >= 256) run.f.distances[DistanceClass(symbols[k].distance)]++;
    }
    run.f.count = static_cast<uint32_t>(end - begin);
    PlanBlock(run.f, plan);
    run.bits = plan.bits;
    runs.push_back(run);
  }
  // gain[k]: bits saved by merging runs k and k+1 (negative: a loss).
  std::vector<int64_t> gain(runs.size(), 0);
  auto mergedBits = [&](const Run& a, const Run& b) {
    Frequencies f = a.f;
    Add(f, b.f);
    PlanBlock(f, plan);
    return plan.bits;
  };
  for (size_t k = 0; k + 1 < runs.size(); k++) {
    gain[k] = static_cast<int64_t>(runs[k].bits + runs[k + 1].bits) -
              static_cast<int64_t>(mergedBits(runs[k], runs[k + 1]));
  }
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
    if (best + 1 < runs.size()) {
      gain[best] = static_cast<int64_t>(runs[best].bits + runs[best + 1].bits) -
                   static_cast<int64_t>(mergedBits(runs[best], runs[best + 1]));
    } else {
      gain[best] = 0;
    }
    if (best > 0) {
      gain[best - 1] = static_cast<int64_t>(runs[best - 1].bits + runs[best].bits) -
                       static_cast<int64_t>(mergedBits(runs[best - 1], runs[best]));
    }
  }
  return runs;
}

void Lh5SegmentCoder::State::Write(const std::vector<Run>& runs) {
  BlockPlan plan;
  for (size_t k = 0; k < runs.size(); k++) {
    size_t end = k + 1 < runs.size() ? runs[k + 1].begin : symbols.size();
    PlanBlock(runs[k].f, plan);
    WriteBlock(*bits, plan, symbols.data() + runs[k].begin, static_cast<uint32_t>(end - runs[k].begin));
  }
}

void Lh5SegmentCoder::State::CodeSegment(size_t length) {
  FindCandidates(length);
  Frequencies total;
  for (unsigned pass = 0; pass < std::max(1u, options.passes); pass++) {
    const PriceRange whole{length, &prices};
    Parse(length, &whole, total);
    PricesFromFrequencies(total, prices);
  }
  std::vector<Run> runs = Split();
  if (options.blockPass && runs.size() > 1) {
    // Once more, each stretch of input priced by the code of the block it
    // fell into, so that the parse follows the blocks' own statistics.
    blockPrices.resize(runs.size());
    std::vector<PriceRange> ranges(runs.size());
    size_t symbol = 0, position = 0;
    for (size_t k = 0; k < runs.size(); k++) {
      PricesFromFrequencies(runs[k].f, blockPrices[k]);
      size_t end = k + 1 < runs.size() ? runs[k + 1].begin : symbols.size();
      for (; symbol < end; symbol++) {
        position += symbols[symbol].code < 256 ? 1 : symbols[symbol].code - kLh5MatchBase;
      }
      ranges[k] = {k + 1 < runs.size() ? position : length, &blockPrices[k]};
    }
    Parse(length, ranges.data(), total);
    runs = Split();
  }
  Write(runs);
  segment += length;
}

Lh5SegmentCoder::Lh5SegmentCoder(const Lh5Options& options)
    : state_(std::make_unique<State>(options)) {}

Lh5SegmentCoder::~Lh5SegmentCoder() = default;

namespace {

struct VectorSink : ByteSink {
  explicit VectorSink(std::vector<uint8_t>& o) : out(o) {}
  void Write(const uint8_t* bytes, size_t count) override { out.insert(out.end(), bytes, bytes + count); }
  std::vector<uint8_t>& out;
};

}  // namespace

void Lh5SegmentCoder::Code(const Lh5Job& job, Lh5Bits& out) {
  State& s = *state_;
  s.filled = job.bytes.size();
  std::memcpy(s.buffer.data(), job.bytes.data(), s.filled);
  s.base = 0;
  s.segment = job.window;
  std::fill(s.head.begin(), s.head.end(), 0);
  std::fill(s.tree.begin(), s.tree.end(), 0);
  StartingPrices(s.prices);
  // The window enters the trees first, so that the segment's matches may
  // reach back into it.
  for (size_t at = 0; at < job.window; at++) {
    if (at + kLh5MinMatch <= s.filled) s.SearchTree(at, 0, false);
  }
  out.bytes.clear();
  // Room for the worst case at once (stored-like data and the headers), so
  // that the output does not grow piecemeal on many threads.
  out.bytes.reserve(job.segment + job.segment / 8 + 4096);
  VectorSink sink(out.bytes);
  BitWriter bits(sink);
  s.bits = &bits;
  if (job.segment > 0) s.CodeSegment(job.segment);
  s.bits = nullptr;
  bits.TakeTail(&out.tail, &out.tailBits);
}

void Lh5Segmenter::Write(const uint8_t* bytes, size_t count, const Emit& emit) {
  while (count > 0) {
    size_t take = std::min(count, kBufferBytes - buffer_.size());
    buffer_.insert(buffer_.end(), bytes, bytes + take);
    bytes += take;
    count -= take;
    // A segment is cut once its bytes and a match's worth beyond are in.
    while (buffer_.size() - segment_ >= kSegmentBytes + kLh5MaxMatch) Cut(kSegmentBytes, emit);
  }
}

void Lh5Segmenter::Finish(const Emit& emit) {
  while (buffer_.size() > segment_) Cut(std::min<size_t>(kSegmentBytes, buffer_.size() - segment_), emit);
}

void Lh5Segmenter::Cut(size_t length, const Emit& emit) {
  Lh5Job job;
  if (!spares_.empty()) {
    job.bytes = std::move(spares_.back());
    spares_.pop_back();
  }
  size_t after = std::min<size_t>(kLh5MaxMatch, buffer_.size() - segment_ - length);
  job.bytes.assign(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(segment_ + length + after));
  job.window = segment_;
  job.segment = length;
  emit(std::move(job));
  segment_ += length;
  // Keep the window before the next segment; everything older goes.
  size_t keep = segment_ > kLh5WindowSize ? segment_ - kLh5WindowSize : 0;
  buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(keep));
  segment_ -= keep;
}

void Lh5Joiner::Append(const Lh5Bits& segment) {
  bits_.PutBytes(segment.bytes.data(), segment.bytes.size());
  bits_.Put(segment.tail, segment.tailBits);
}

void Lh5Joiner::Finish() {
  bits_.Flush();
  const uint8_t pad = 0;
  sink_.Write(&pad, 1);
}

Lh5Encoder::Lh5Encoder(ByteSink& sink, const Lh5Options& options)
    : coder_(options), joiner_(sink) {}

void Lh5Encoder::Write(const uint8_t* bytes, size_t count) {
  segmenter_.Write(bytes, count, [this](Lh5Job&& job) { CodeOne(job); });
}

void Lh5Encoder::Finish() {
  if (finished_) return;
  finished_ = true;
  segmenter_.Finish([this](Lh5Job&& job) { CodeOne(job); });
  joiner_.Finish();
}

void Lh5Encoder::CodeOne(const Lh5Job& job) {
  coder_.Code(job, bits_);
  joiner_.Append(bits_);
}
