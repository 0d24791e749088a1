// What the encoder's stages hand one another: coded items, their counts, and
// the distance classes they fall into.
#pragma once
#include <cstddef>
#include <cstdint>

#include "lh5enc/lh5_encoder.h"

// Input per segment: a block's symbol count is 16 bits, and a segment of this
// many bytes can never need more symbols than that.
constexpr unsigned kLh5SegmentBytes = 65535;

// A distance value (back-distance - 1) 0 is class 0; otherwise its class is its
// bit length: class j holds 2^(j-1) .. 2^j - 1 and carries j-1 extra bits.
inline unsigned DistanceClass(unsigned value) {
  return value == 0 ? 0 : 32 - static_cast<unsigned>(__builtin_clz(value));
}

inline unsigned ExtraBits(unsigned distanceClass) {
  return distanceClass > 1 ? distanceClass - 1 : 0;
}

// One coded item: a literal (code below 256) or a match (code kLh5MatchBase +
// length,
// distance value beside it).
struct Symbol {
  uint16_t code;
  uint16_t distance;
};

// Input bytes an item covers.
inline unsigned Span(const Symbol& s) { return s.code < 256 ? 1 : s.code - kLh5MatchBase; }

// Frequencies of one run of symbols.
struct Frequencies {
  uint32_t symbols[kLh5Symbols];
  uint32_t distances[kLh5DistanceClasses];
  uint32_t count;
};

inline void Add(Frequencies& into, const Frequencies& from) {
  for (unsigned i = 0; i < kLh5Symbols; i++) into.symbols[i] += from.symbols[i];
  for (unsigned i = 0; i < kLh5DistanceClasses; i++) into.distances[i] += from.distances[i];
  into.count += from.count;
}

// Counts symbols[0 .. count) into f, which starts from zero.
void CountSymbols(const Symbol* symbols, size_t count, Frequencies& f);
