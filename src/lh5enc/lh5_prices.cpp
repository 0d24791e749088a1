/*
 * Turns symbol counts into the parse's fixed-point prices; literals and lengths share one total,
 * distance classes have their own.
 */
#include "lh5enc/lh5_prices.h"

#include <algorithm>
#include <cmath>
#include <iterator>

void PricesFromFrequencies(const Frequencies& f, Prices& prices) {
  auto price = [](uint32_t count, double total) -> uint32_t {
    // Half a count keeps the logarithm finite: of a total of 4, count 1 costs 32 and count 0 costs
    // 48.
    double share = (count > 0 ? count : 0.5) / total;
    return static_cast<uint32_t>(-std::log2(share) * kPriceScale + 0.5);
  };
  std::fill(std::begin(prices.length), std::end(prices.length), 0);
  double symbolTotal = std::max<uint32_t>(1, f.count);
  for (unsigned b = 0; b < 256; b++) prices.literal[b] = price(f.symbols[b], symbolTotal);
  for (unsigned len = kLh5MinMatch; len <= kLh5MaxMatch; len++) {
    prices.length[len] = price(f.symbols[len + kLh5MatchBase], symbolTotal);
  }
  uint32_t matches = 0;
  for (unsigned c = 0; c < kLh5DistanceClasses; c++) matches += f.distances[c];
  // At least 1, so that no matches means no division by zero.
  double distanceTotal = std::max<uint32_t>(1, matches);
  for (unsigned c = 0; c < kLh5DistanceClasses; c++) {
    prices.distanceClass[c] = price(f.distances[c], distanceTotal) + ExtraBits(c) * kPriceScale;
  }
}
