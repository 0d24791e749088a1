// What the parse believes an item costs: prices in sixteenths of a bit, from
// how often each symbol was used, finer than whole code lengths so that the
// parse can tell near choices apart.
#pragma once
#include <cstdint>

#include "lh5enc/lh5_symbols.h"

constexpr uint32_t kPriceScale = 16;

// Lengths that a parse may read past the longest match, so that it can price
// four lengths at a time.
constexpr unsigned kLengthPricePad = 3;

struct Prices {
  uint32_t literal[256];
  uint32_t length[kLh5MaxMatch + 1 + kLengthPricePad];  // 0 for the lengths no match has
  uint32_t distanceClass[kLh5DistanceClasses];  // extra bits included
};

// The information content of each symbol, -log2 of its share; a symbol not
// used is priced as though it had been seen half a time.
void PricesFromFrequencies(const Frequencies& f, Prices& prices);

inline uint32_t DistancePrice(const Prices& prices, unsigned value) {
  return prices.distanceClass[DistanceClass(value)];
}
