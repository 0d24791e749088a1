#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "format/crc16.h"

namespace {
// The CRC one bit at a time, straight from its definition.
uint16_t BitwiseCrc(const std::vector<uint8_t>& data, uint16_t crc = 0xFFFF) {
  for (uint8_t b : data) {
    crc ^= static_cast<uint16_t>(b << 8);
    for (int i = 0; i < 8; ++i) crc = (crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1;
  }
  return crc;
}

uint16_t Crc(const void* data, uint32_t count, uint16_t start = 0xFFFF) {
  uint16_t crc = start;
  EXPECT_EQ(Crc16Update(&crc, data, count), 0);
  return crc;
}
}  // namespace

TEST(Crc16, TheCheckTextGivesTheStandardCheckValue) {
  EXPECT_EQ(Crc("123456789", 9), 0x29B1);
}

TEST(Crc16, ZeroBytesLeaveTheValueUnchanged) {
  EXPECT_EQ(Crc("", 0), 0xFFFF);
  EXPECT_EQ(Crc("x", 0, 0x1234), 0x1234);
}

TEST(Crc16, AgreesWithTheBitwiseDefinitionForEveryRunLength) {
  // Lengths around the sixteen-byte steps and their tails, from any start value.
  std::mt19937 rng(7);
  for (uint32_t length = 0; length < 70; ++length) {
    std::vector<uint8_t> data(length);
    for (auto& b : data) b = static_cast<uint8_t>(rng());
    uint16_t start = static_cast<uint16_t>(rng());
    EXPECT_EQ(Crc(data.data(), length, start), BitwiseCrc(data, start)) << "length " << length;
  }
}

TEST(Crc16, ARunSplitAnywhereGivesTheSameValueAsWhole) {
  std::vector<uint8_t> data(4096);
  std::mt19937 rng(11);
  for (auto& b : data) b = static_cast<uint8_t>(rng());
  const uint16_t whole = Crc(data.data(), 4096);
  for (uint32_t split : {1u, 7u, 8u, 9u, 2047u, 4095u}) {
    uint16_t crc = 0xFFFF;
    Crc16Update(&crc, data.data(), split);
    Crc16Update(&crc, data.data() + split, 4096 - split);
    EXPECT_EQ(crc, whole) << "split at " << split;
  }
}

TEST(Crc16, ARunFollowedByItsCheckPairHighByteFirstGivesZero) {
  std::vector<uint8_t> piece = {1, 2, 3, 250, 0, 77, 9, 9, 9, 4};
  uint16_t check = Crc(piece.data(), static_cast<uint32_t>(piece.size()));
  piece.push_back(static_cast<uint8_t>(check >> 8));
  piece.push_back(static_cast<uint8_t>(check));
  EXPECT_EQ(Crc(piece.data(), static_cast<uint32_t>(piece.size())), 0);
  // A bare pair FF FF is a piece of no stream bytes that passes.
  const uint8_t bare[2] = {0xFF, 0xFF};
  EXPECT_EQ(Crc(bare, 2), 0);
}

TEST(Crc16, TheCarrylessFoldAgreesWithTheTableForEveryRunLength) {
  // Lengths over one to a few sixteen-byte blocks and their tails, from any
  // start value, and a piece's worth.
  std::mt19937 rng(13);
  std::vector<uint32_t> lengths;
  for (uint32_t length = 0; length < 200; ++length) lengths.push_back(length);
  lengths.push_back(4096);
  lengths.push_back(4097);
  for (uint32_t length : lengths) {
    std::vector<uint8_t> data(length);
    for (auto& b : data) b = static_cast<uint8_t>(rng());
    const uint16_t start = static_cast<uint16_t>(rng());
    uint16_t folded = start;
    if (!Crc16FoldCarryless(&folded, data.data(), length))
      GTEST_SKIP() << "no carry-less multiply on this host";
    uint16_t table = start;
    Crc16UpdateTable(&table, data.data(), length);
    EXPECT_EQ(folded, table) << "length " << length;
    EXPECT_EQ(folded, BitwiseCrc(data, start)) << "length " << length;
  }
}
