// Code lengths and canonical codes of the encoder.
#include "lh5enc/huffman.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace {

// Kraft sum in units of 2^-16: exactly 65536 for a complete code.
uint64_t CodeSpace(const std::vector<uint8_t>& lengths) {
  uint64_t space = 0;
  for (uint8_t l : lengths) {
    if (l) space += uint64_t{1} << (16 - l);
  }
  return space;
}

TEST(CodeLengths, AreCompleteAndFavourFrequentMembers) {
  std::vector<uint32_t> f = {10, 1, 1, 5, 0, 3};
  std::vector<uint8_t> lengths(f.size());
  EXPECT_EQ(BuildCodeLengths(f.data(), f.size(), 16, lengths.data()), 5u);
  EXPECT_EQ(CodeSpace(lengths), 65536u);
  EXPECT_EQ(lengths[4], 0);
  EXPECT_LE(lengths[0], lengths[3]);
  EXPECT_LE(lengths[3], lengths[5]);
  EXPECT_LE(lengths[5], lengths[1]);
}

TEST(CodeLengths, FewerThanTwoUsedMembersGetNoLengths) {
  std::vector<uint32_t> f = {0, 7, 0};
  std::vector<uint8_t> lengths(3, 9);
  EXPECT_EQ(BuildCodeLengths(f.data(), 3, 16, lengths.data()), 1u);
  EXPECT_EQ(lengths, (std::vector<uint8_t>{0, 0, 0}));
}

TEST(CodeLengths, SkewedFrequenciesAreLimitedAndStayComplete) {
  // Fibonacci frequencies would make a tree 30 levels deep.
  std::vector<uint32_t> f(31);
  f[0] = f[1] = 1;
  for (size_t i = 2; i < f.size(); i++) f[i] = f[i - 1] + f[i - 2];
  for (unsigned limit : {16u, 8u, 5u}) {
    std::vector<uint8_t> lengths(f.size());
    BuildCodeLengths(f.data(), f.size(), limit, lengths.data());
    unsigned longest = 0;
    uint64_t space = 0;
    for (uint8_t l : lengths) {
      longest = std::max<unsigned>(longest, l);
      space += uint64_t{1} << (limit - l);
    }
    EXPECT_LE(longest, limit);
    EXPECT_EQ(space, uint64_t{1} << limit) << "limit " << limit;
  }
}

TEST(CodeLengths, ManyMembersOfOneFrequencyFillTheSpaceEvenly) {
  std::vector<uint32_t> f(510, 3);
  std::vector<uint8_t> lengths(510);
  BuildCodeLengths(f.data(), 510, 16, lengths.data());
  EXPECT_EQ(CodeSpace(lengths), 65536u);
  for (uint8_t l : lengths) EXPECT_TRUE(l == 8 || l == 9);
}

TEST(CodeLengths, TheFrequencySortKeepsTiesInMemberOrder) {
  // Against the library's stable sort, on the alphabets' sizes and on counts
  // that need one to four bytes, with many ties among the small ones.
  std::mt19937 rng(11);
  for (unsigned n : {2u, 14u, 19u, 33u, 510u}) {
    for (uint32_t most : {3u, 255u, 300u, 65535u, 70000u, 0x7FFFFFFFu}) {
      std::vector<uint32_t> f(n);
      for (uint32_t& x : f) x = rng() % most + 1;
      std::vector<uint16_t> order(n), expected(n);
      for (unsigned i = 0; i < n; i++) order[i] = expected[i] = static_cast<uint16_t>(i);
      std::stable_sort(expected.begin(), expected.end(),
                       [&](uint16_t a, uint16_t b) { return f[a] < f[b]; });
      SortByFrequency(f.data(), order.data(), n);
      EXPECT_EQ(order, expected) << n << " members, counts up to " << most;
    }
  }
}

TEST(CanonicalCodes, ShorterFirstThenLowerMember) {
  // The stream's own example: lengths 2, 1, 3, 3 give 10, 0, 110, 111.
  std::vector<uint8_t> lengths = {2, 1, 3, 3};
  std::vector<uint16_t> codes(4);
  BuildCanonicalCodes(lengths.data(), 4, codes.data());
  EXPECT_EQ(codes, (std::vector<uint16_t>{0b10, 0b0, 0b110, 0b111}));
}

}  // namespace
