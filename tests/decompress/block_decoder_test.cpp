// The decoder's behaviour on tiny streams: codes, blocks, matches, the window.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "expand_fixture.h"
#include "lh5_blocks.h"

namespace {
std::vector<uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

// A block whose symbol code holds the given symbols, all with the given
// lengths (the lengths must make a complete code).
Block BlockOf(uint32_t symbolCount, const std::vector<std::pair<uint32_t, uint8_t>>& symbols,
              std::vector<uint8_t> distanceLengths = {}, int singleDistance = 0) {
  Block b;
  b.symbolCount = symbolCount;
  b.symbolLengths.assign(kLh5Symbols, 0);
  for (auto [s, len] : symbols) b.symbolLengths[s] = len;
  b.distanceLengths = std::move(distanceLengths);
  b.singleDistance = singleDistance;
  return b;
}

using DecoderTest = ExpandTest;
}  // namespace

TEST_F(DecoderTest, ASingleSymbolCodeHasNoBitsAfterTheHeader) {
  BitWriter w;
  Block b;
  b.symbolCount = 5;
  b.singleSymbol = 'v';
  PutBlockHeader(w, b);
  EXPECT_EQ(Expanded(Frame(Finish(w)), 5), Bytes("vvvvv"));
}

TEST_F(DecoderTest, ASymbolCountOfZeroServesTheBlockToTheEndOfTheMember) {
  // 0 - 1 wraps to 2^32 - 1: far more than 65535 symbols from one header.
  BitWriter w;
  Block b;
  b.symbolCount = 0;
  b.singleSymbol = 'z';
  PutBlockHeader(w, b);
  EXPECT_EQ(Expanded(Frame(Finish(w)), 70000), std::vector<uint8_t>(70000, 'z'));
}

TEST_F(DecoderTest, LiteralsAndMatchesOfDistanceClassesZeroAndOne) {
  // Class 0 reaches back 1 byte, class 1 two bytes, class 2 three or four.
  BitWriter w;
  Block b = BlockOf(6, {{'a', 2}, {'b', 2}, {256, 2}, {257, 2}}, {1, 2, 2});
  PutBlockHeader(w, b);
  PutSymbol(w, b, 'a');
  PutSymbol(w, b, 'b');
  PutMatch(w, b, 3, 2);  // "aba"
  PutMatch(w, b, 3, 1);  // "aaa"
  PutMatch(w, b, 4, 4);  // "aaaa", class 2 with one extra bit
  PutSymbol(w, b, 'b');
  EXPECT_EQ(Expanded(Frame(Finish(w)), 2 + 3 + 3 + 4 + 1), Bytes("ababaaaaaaaab"));
}

TEST_F(DecoderTest, TheDecoderTellsWhetherAMatchReachedBeforeTheMembersFirstByte) {
  // Literals "ab", then one match; then literals to fill a window and a
  // match of the full distance, which reads this member's own first byte.
  struct Case {
    const char* what;
    uint32_t distance;
    uint32_t literalsAfter;  // then a match of 3 reaching back `distance`
    bool reached;
  };
  const Case cases[] = {
      {"within the member", 2, 0, false},
      {"one byte before the member", 3, 0, true},
      {"the furthest back, at the start", 8192, 0, true},
      {"the furthest back, a window later", 8192, 8190, false},
      {"the furthest back, a byte short of a window later", 8192, 8189, true},
  };
  for (const Case& c : cases) {
    // Every symbol 9 bits but two of 8, every distance class 4 bits but two of 3.
    BitWriter w;
    Block b = LiteralBlock(0);
    b.symbolLengths.assign(kLh5Symbols, 9);
    b.symbolLengths[0] = b.symbolLengths[1] = 8;
    b.distanceLengths.assign(kLh5DistanceClasses, 4);
    b.distanceLengths[0] = b.distanceLengths[1] = 3;
    PutBlockHeader(w, b);
    PutSymbol(w, b, 'a');
    PutSymbol(w, b, 'b');
    for (uint32_t i = 0; i < c.literalsAfter; ++i) PutSymbol(w, b, 'a' + i % 26);
    PutMatch(w, b, 3, c.distance);
    Expanded(Frame(Finish(w)), 2 + c.literalsAfter + 3);
    EXPECT_EQ(DecompressReachedBeforeStart() != 0, c.reached) << c.what;
  }
}

TEST_F(DecoderTest, TheLongestMatchWithDistanceClassZeroRepeatsTheLastByte) {
  BitWriter w;
  Block b = BlockOf(2, {{'x', 1}, {509, 1}});
  PutBlockHeader(w, b);
  PutSymbol(w, b, 'x');
  PutMatch(w, b, 256, 1);
  EXPECT_EQ(Expanded(Frame(Finish(w)), 257), std::vector<uint8_t>(257, 'x'));
}

TEST_F(DecoderTest, TheZeroRunFollowsTheThirdLengthCodeLengthAlsoWhenTheCountIsThree) {
  // Length code count 3, lengths 1 2 2, then the 2-bit run (0); were it not
  // read, every later field would be two bits early.
  BitWriter w;
  w.Put(3, 16);
  w.Put(3, 5);
  PutLengthField(w, 1);
  PutLengthField(w, 2);
  PutLengthField(w, 2);
  w.Put(0, 2);
  w.Put(0, 9);
  w.Put('B', 9);
  w.Put(0, 4);
  w.Put(0, 4);
  EXPECT_EQ(Expanded(Frame(Finish(w)), 3), Bytes("BBB"));
}

TEST_F(DecoderTest, ZeroRunsOfTheLengthCodeAndOfTheSymbolLengths) {
  // Length codes: count 5, lengths 2 2 2, run of 1 zero (position 3), then
  // length 2 at position 4: codes 0, 1, 2 and 4 of 2 bits. Symbol lengths
  // written with them: code 2 (20 + k zeros), code 1 (3 + k zeros), code 0
  // (one zero), code 4 (length 2).
  BitWriter w;
  w.Put(4, 16);
  w.Put(5, 5);
  for (int i = 0; i < 3; ++i) PutLengthField(w, 2);
  w.Put(1, 2);
  PutLengthField(w, 2);
  const uint32_t code1 = 1, code2 = 2, code4 = 3;  // canonical, 2 bits each
  // Symbols 'A' (65), 'B' (66), 300 and 400 get length 2.
  w.Put(401, 9);
  w.Put(code2, 2), w.Put(65 - 20, 9);  // 0..64 zero
  w.Put(code4, 2);                     // 65: 2
  w.Put(code4, 2);                     // 66: 2
  w.Put(code2, 2), w.Put(233 - 20, 9); // 67..299 zero
  w.Put(code4, 2);                     // 300: 2
  w.Put(code2, 2), w.Put(96 - 20, 9);  // 301..396 zero
  w.Put(code1, 2), w.Put(0, 4);        // 397..399 zero
  w.Put(code4, 2);                     // 400: 2
  w.Put(0, 4);
  w.Put(0, 4);  // distance: class 0 only
  // Canonical order: 65 -> 00, 66 -> 01, 300 -> 10, 400 -> 11.
  w.Put(0, 2);  // A
  w.Put(1, 2);  // B
  w.Put(2, 2);  // symbol 300: a match of 47 bytes, class 0: B again
  w.Put(0, 2);  // A
  EXPECT_EQ(Expanded(Frame(Finish(w)), 50), Bytes("AB" + std::string(47, 'B') + "A"));
}

TEST_F(DecoderTest, CodesLongerThanTheTableWidthWalkTheTree) {
  // Symbols of lengths 1 to 16 (the last two of 16) and distance classes of
  // lengths 1 to 13 (the last two of 13): codes past 12 and 8 bits.
  std::vector<std::pair<uint32_t, uint8_t>> symbols;
  for (uint8_t len = 1; len <= 16; ++len) symbols.push_back({uint32_t{'a'} + len - 1, len});
  symbols.push_back({256 + 100, 16});  // a match of 103 bytes
  std::vector<uint8_t> distances(kLh5DistanceClasses);
  for (uint8_t j = 0; j < 13; ++j) distances[j] = j + 1;
  distances[13] = 13;
  Block b = BlockOf(0, symbols, distances);
  b.symbolCount = 17 + 4;
  BitWriter w;
  PutBlockHeader(w, b);
  std::string expect;
  for (uint8_t len = 1; len <= 16; ++len) {
    PutSymbol(w, b, 'a' + len - 1);
    expect += static_cast<char>('a' + len - 1);
  }
  // Back 8 (class 3, a code of 4 bits), 16 (class 4, 5 bits), 300 (class 9,
  // 10 bits) and 4097 (class 13, 13 bits).
  std::string window = expect;
  auto match = [&](uint32_t back) {
    PutMatch(w, b, 103, back);
    for (int i = 0; i < 103; ++i) {
      char c = back <= window.size() ? window[window.size() - back] : '\0';
      window += c;
      expect += c;
    }
  };
  match(8);
  match(16);
  PutSymbol(w, b, 'p');
  expect += 'p';
  window += 'p';
  match(300);
  match(4097);  // before the member's start: zeros of the fresh window
  EXPECT_EQ(Expanded(Frame(Finish(w)), static_cast<uint32_t>(expect.size())),
            std::vector<uint8_t>(expect.begin(), expect.end()));
}

TEST_F(DecoderTest, AChunkThatEndsInsideAMatchGoesOnWithTheRestOfIt) {
  // "ab" and matches of 256 back 2: the first chunk of 8192 ends inside one.
  const uint32_t size = 8192 + 300;
  BitWriter w;
  Block b = BlockOf(2 + 34, {{'a', 2}, {'b', 2}, {509, 1}}, {}, 1);  // class 1: back 2
  PutBlockHeader(w, b);
  PutSymbol(w, b, 'a');
  PutSymbol(w, b, 'b');
  for (int i = 0; i < 34; ++i) PutMatch(w, b, 256, 2);
  std::vector<uint8_t> expect(size);
  for (uint32_t i = 0; i < size; ++i) expect[i] = i % 2 ? 'b' : 'a';
  EXPECT_EQ(Expanded(Frame(Finish(w)), size), expect);
}

TEST_F(DecoderTest, TheExpandedSizeMayEndInsideAMatchAndNothingAfterIsRead) {
  BitWriter w;
  Block b = BlockOf(2, {{'q', 1}, {509, 1}});
  PutBlockHeader(w, b);
  PutSymbol(w, b, 'q');
  PutMatch(w, b, 256, 1);
  EXPECT_EQ(Expanded(Frame(Finish(w)), 100), std::vector<uint8_t>(100, 'q'));
}

TEST_F(DecoderTest, BackReferencesBeforeTheMembersStartReadWhatTheWindowHolds) {
  // First member after the open: zeros. A later member: the earlier member's
  // bytes at those window positions.
  auto matchFirst = [](uint32_t back) {
    BitWriter w;
    Block b = BlockOf(1, {{'x', 1}, {256, 1}}, {}, 7);  // every distance class 7
    PutBlockHeader(w, b);
    PutMatch(w, b, 3, back);
    return Frame(Finish(w));
  };
  EXPECT_EQ(Expanded(matchFirst(100), 3), std::vector<uint8_t>(3, 0));

  std::vector<uint8_t> first(8192);
  BitWriter w;
  Block lit = LiteralBlock(8192);
  PutBlockHeader(w, lit);
  for (uint32_t i = 0; i < 8192; ++i) {
    first[i] = static_cast<uint8_t>(i * 7 + i / 256);
    PutSymbol(w, lit, first[i]);
  }
  EXPECT_EQ(Expanded(Frame(Finish(w)), 8192), first);
  // Back 100 from position 0 is window position 8092.
  EXPECT_EQ(Expanded(matchFirst(100), 3),
            std::vector<uint8_t>(first.begin() + 8092, first.begin() + 8095));
}

TEST_F(DecoderTest, BlocksFollowEachOtherAtTheNextBitWithCodesOfTheirOwn) {
  BitWriter w;
  Block one = BlockOf(3, {{'1', 1}, {'2', 1}});
  PutBlockHeader(w, one);
  for (char c : std::string("121")) PutSymbol(w, one, c);
  Block two = BlockOf(2, {{'3', 2}, {'4', 2}, {'5', 1}});
  PutBlockHeader(w, two);
  PutSymbol(w, two, '5');
  PutSymbol(w, two, '3');
  Block three;
  three.symbolCount = 4;
  three.singleSymbol = '6';
  PutBlockHeader(w, three);
  EXPECT_EQ(Expanded(Frame(Finish(w)), 9), Bytes("121536666"));
}

TEST_F(DecoderTest, MatchesAcrossTheWindowsEdgeAndOverlappingCopiesOfEveryDistance) {
  // Literal runs, then matches of many lengths and distances (short ones
  // overlap their own output), over several chunks so that sources wrap.
  std::mt19937 rng(3);
  BitWriter w;
  std::vector<std::pair<uint32_t, uint8_t>> symbols;
  for (uint32_t s = 0; s < 256; ++s) symbols.push_back({s, 9});
  for (uint32_t s = 256; s < kLh5Symbols; ++s) symbols.push_back({s, 9});
  // 510 codes of 9 bits leave two of the 512 unused: two literals of 8 bits
  // take their place and complete the code.
  Block b = BlockOf(0, symbols);
  b.symbolLengths[0] = 8;
  b.symbolLengths[1] = 8;
  // Distance classes 0 to 11 (back-distances up to 2047): 4 of 3 bits, 8 of 4.
  b.distanceLengths = {3, 3, 3, 3, 4, 4, 4, 4, 4, 4, 4, 4, 0, 0};
  const uint32_t blockSymbols = 6000;
  b.symbolCount = blockSymbols;
  PutBlockHeader(w, b);
  std::vector<uint8_t> out;
  for (uint32_t i = 0; i < blockSymbols; ++i) {
    if (out.size() < 20 || rng() % 3 == 0) {
      uint8_t c = static_cast<uint8_t>(rng() % 256);
      PutSymbol(w, b, c);
      out.push_back(c);
      continue;
    }
    uint32_t maxBack = out.size() < 2047 ? static_cast<uint32_t>(out.size()) : 2047;
    uint32_t back = 1 + rng() % maxBack;
    if (rng() % 4 == 0) back = 1 + rng() % 17;  // overlapping copies
    uint32_t length = 3 + rng() % 254;
    PutMatch(w, b, length, back);
    for (uint32_t k = 0; k < length; ++k) out.push_back(out[out.size() - back]);
  }
  EXPECT_EQ(Expanded(Frame(Finish(w)), static_cast<uint32_t>(out.size())), out);
}

TEST_F(DecoderTest, ShortDistancesOfEveryLengthCopyAsIfByteByByte) {
  // Every back-distance from 1 to 20 with lengths around the copies' word
  // sizes, each after a few literals. Symbol and distance codes are short
  // (11 symbols of 4 bits and 10 of 5), so that a match and its distance
  // class come from one table entry. The block's count of 0 serves to the end.
  const uint32_t lengths[] = {3, 4, 7, 8, 9, 15, 16, 17, 24, 25, 31, 32, 33, 200, 256};
  std::vector<uint32_t> coded = {'a', 'b', 'c', 'd', 'e', 'f'};
  for (uint32_t length : lengths) coded.push_back(length + kLh5MatchBase);
  std::vector<std::pair<uint32_t, uint8_t>> symbols;
  for (size_t i = 0; i < coded.size(); ++i) symbols.push_back({coded[i], i < 11 ? 4 : 5});
  std::vector<uint8_t> distances(kLh5DistanceClasses, 4);
  distances[0] = distances[1] = 3;
  Block b = BlockOf(0, symbols, distances);
  BitWriter w;
  PutBlockHeader(w, b);
  std::vector<uint8_t> out;
  for (uint32_t back = 1; back <= 20; ++back)
    for (uint32_t length : lengths) {
      for (uint32_t i = 0; i < 20; ++i) {
        const uint8_t c = static_cast<uint8_t>("abcdef"[(i * 7 + back + length) % 6]);
        PutSymbol(w, b, c);
        out.push_back(c);
      }
      PutMatch(w, b, length, back);
      for (uint32_t k = 0; k < length; ++k) out.push_back(out[out.size() - back]);
    }
  EXPECT_EQ(Expanded(Frame(Finish(w)), static_cast<uint32_t>(out.size())), out);
}

TEST_F(DecoderTest, ACodeOfOneMatchWithACodeOfOneDistanceClassTakesOnlyTheExtraBits) {
  // A block of literals to reach back into, then blocks whose only symbol is
  // a match of 7 and whose only distance class is c: each match takes the
  // class's extra bits alone (none for classes 0 and 1).
  for (uint32_t c : {0u, 1u, 2u, 5u, 9u}) {
    BitWriter w;
    Block lit = LiteralBlock(600);
    PutBlockHeader(w, lit);
    std::vector<uint8_t> out;
    for (uint32_t i = 0; i < 600; ++i) {
      out.push_back(static_cast<uint8_t>(i * 13 + i / 7));
      PutSymbol(w, lit, out.back());
    }
    Block matches;
    matches.symbolCount = 5;
    matches.singleSymbol = 7 + kLh5MatchBase;
    matches.singleDistance = static_cast<int>(c);
    PutBlockHeader(w, matches);
    for (uint32_t i = 0; i < 5; ++i) {
      const uint32_t extraBits = Lh5DistanceExtraBits(c);
      const uint32_t extra = extraBits ? (i * 5 + 3) % (1u << extraBits) : 0;
      const uint32_t back = (c > 1 ? (1u << (c - 1)) + extra : c) + 1;
      w.Put(extra, extraBits);
      for (uint32_t k = 0; k < 7; ++k) out.push_back(out[out.size() - back]);
    }
    EXPECT_EQ(Expanded(Frame(Finish(w)), static_cast<uint32_t>(out.size())), out) << "class " << c;
  }
}

TEST_F(DecoderTest, ACodeOfOneMemberOutsideItsAlphabetIsRefusedOnlyWhenASymbolIsDecodedThroughIt) {
  // The header of a block of 40 symbols whose length code and distance code
  // are each given by one value, and whose symbol code is one literal, or
  // (symbolLengths) read with that length code.
  const auto header = [](BitWriter& w, uint32_t lengthCode, uint32_t distance, int literal) {
    w.Put(40, kLh5BlockSymbolsBits);
    w.Put(0, kLh5LengthCodeCountBits), w.Put(lengthCode, kLh5LengthCodeCountBits);
    if (literal >= 0) {
      w.Put(0, kLh5SymbolCountBits), w.Put(static_cast<uint32_t>(literal), kLh5SymbolCountBits);
    } else {
      w.Put(3, kLh5SymbolCountBits);  // three lengths, each one length code of no bits
    }
    w.Put(0, kLh5DistanceCountBits), w.Put(distance, kLh5DistanceCountBits);
  };
  struct Case {
    const char* what;
    uint32_t lengthCode, distance;
    int literal;
    uint32_t code;  // 0: 40 copies of the literal
  } cases[] = {
      {"a distance class of 15 in a block of literals", 0, 15, 'A', 0},
      {"a distance class of 14 in a block of literals", 0, 14, 'A', 0},
      {"a length code of 25 that no symbol length is read with", 25, 0, 'B', 0},
      {"a length code of 19 that no symbol length is read with", 19, 0, 'B', 0},
      {"a length code of 25 that the symbol lengths are read with", 25, 0, -1, 2450},
      {"a symbol of 510", 0, 0, 510, 2450},
      {"a symbol of 511", 0, 0, 511, 2450},
  };
  for (const Case& c : cases) {
    BitWriter w;
    header(w, c.lengthCode, c.distance, c.literal);
    const std::vector<uint8_t> stored = Frame(Finish(w));
    if (c.code == 0)
      EXPECT_EQ(Expanded(stored, 40), std::vector<uint8_t>(40, static_cast<uint8_t>(c.literal)))
          << c.what;
    else
      EXPECT_EQ(ConditionOf(stored, 40), c.code) << c.what;
  }

  // A distance class of 15 under a symbol code with matches: the literals
  // decode, in the careful loop and in the fast one, up to the first match.
  for (uint32_t literals : {1u, 300u}) {
    BitWriter w;
    Block b = BlockOf(literals + 1, {{'a', 1}, {256, 2}, {257, 2}}, {}, 15);
    PutBlockHeader(w, b);
    for (uint32_t i = 0; i < literals; ++i) PutSymbol(w, b, 'a');
    BitWriter withoutMatch = w;
    EXPECT_EQ(Expanded(Frame(Finish(withoutMatch)), literals),
              std::vector<uint8_t>(literals, 'a'))
        << literals << " literals";
    PutSymbol(w, b, 256);
    for (int i = 0; i < 40; ++i) PutSymbol(w, b, 'a');  // bits that a wrong class would take
    EXPECT_EQ(ConditionOf(Frame(Finish(w)), literals + 3), 2450u) << literals << " literals";
  }
}

TEST_F(DecoderTest, AFaultInALaterBlockLeavesTheWindowWithWhatWasMadeBeforeIt) {
  // 300 literals, then a header whose symbol code over-fills the code space
  // (2450): the window holds the 300 bytes and, after them, what it held.
  BitWriter w;
  Block lit = LiteralBlock(300);
  PutBlockHeader(w, lit);
  std::vector<uint8_t> made;
  for (uint32_t i = 0; i < 300; ++i) {
    made.push_back(static_cast<uint8_t>(i * 11 + 1));
    PutSymbol(w, lit, made.back());
  }
  Block bad = BlockOf(5, {{'x', 1}, {'y', 1}, {'z', 1}});
  PutBlockHeader(w, bad);
  EXPECT_EQ(ConditionOf(Frame(Finish(w)), 1000), 2450u);
  const uint8_t* window = DecompressWindow();
  EXPECT_EQ(std::vector<uint8_t>(window, window + 300), made);
  EXPECT_EQ(std::vector<uint8_t>(window + 300, window + kLh5WindowSize),
            std::vector<uint8_t>(kLh5WindowSize - 300, 0));
}
