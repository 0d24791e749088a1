// The input reader and the bit reader: fills, piece checks, the allowance and
// the end of the input.
#include <gtest/gtest.h>

#include <vector>

#include "decompress/bit_input.h"
#include "decompress/decompress_internal.h"
#include "decompress/input.h"
#include "expand_fixture.h"
#include "lh5_blocks.h"

namespace {
using InputTest = ExpandTest;

// A stream of a literal block whose literal bits carry the given bytes (every
// literal has its own value as its 8-bit code), padded as the format asks.
struct LiteralStream {
  std::vector<uint8_t> stream;
  std::vector<uint8_t> literals;
};
LiteralStream Literals(uint32_t count, uint32_t seed = 1) {
  LiteralStream s;
  BitWriter w;
  Block b = LiteralBlock(count);
  PutBlockHeader(w, b);
  for (uint32_t i = 0; i < count; ++i) {
    uint8_t c = static_cast<uint8_t>((i * 31 + seed * 17) ^ (i >> 5));
    PutSymbol(w, b, c);
    s.literals.push_back(c);
  }
  s.stream = Finish(w);
  return s;
}
}  // namespace

TEST_F(InputTest, StoredDataOfWholePiecesDecodesAndLeavesTheFileAfterIt) {
  // 4096 * k stored bytes carry 4094 * k stream bytes; the reader fetches
  // through the last stored byte and no further.
  for (uint32_t count : {100u, 4000u, 12000u, 40000u}) {
    LiteralStream s = Literals(count);
    std::vector<uint8_t> stored = Frame(s.stream);
    stored.resize(stored.size() + 7, 0xEE);  // the next member's bytes
    Expansion e = Expand(stored, count, {.compressedSize = static_cast<int64_t>(stored.size() - 7)});
    ASSERT_FALSE(e.failed) << count << ": condition " << e.condition.code;
    EXPECT_EQ(e.output, s.literals) << count;
    EXPECT_EQ(e.inputPosition, stored.size() - 7) << count;
  }
}

TEST_F(InputTest, TheAllowanceLeftCountsTheCheckBytesTheWindowNeverFetched) {
  // With exact sizes and piece checks the allowance is the stored size, two
  // bytes per piece more than the stream; the window fetches the stream and
  // one byte past it (answered as the end marker).
  LiteralStream s = Literals(9000);
  std::vector<uint8_t> stored = Frame(s.stream);
  Expansion e = Expand(stored, 9000);
  ASSERT_FALSE(e.failed);
  EXPECT_EQ(e.compressedLeft, stored.size() - (s.stream.size() + 1));
  EXPECT_EQ(e.expandedLeft, 0u);
}

TEST_F(InputTest, TheAllowanceLeftIsTheWindowsAlsoWhenDecodingStopsEarly) {
  // Stopping after k of the literals: the window has fetched the bytes of the
  // bits consumed and 16 more, however far ahead the reader had loaded.
  BitWriter header;
  Block b = LiteralBlock(9000);
  PutBlockHeader(header, b);
  const uint64_t headerBits = header.BitCount();
  LiteralStream s = Literals(9000);
  const std::vector<uint8_t> stored = Frame(s.stream);
  for (uint32_t k : {1u, 500u, 4093u, 4100u, 8000u}) {
    Expansion e = Expand(stored, k);
    ASSERT_FALSE(e.failed);
    const uint64_t fetched = (headerBits + 8ull * k + 16 + 7) / 8;
    EXPECT_EQ(e.compressedLeft, stored.size() - fetched) << k << " literals";
    EXPECT_EQ(e.output, std::vector<uint8_t>(s.literals.begin(), s.literals.begin() + k));
  }
}

TEST_F(InputTest, AnEmptyPieceHoldsNoStreamBytes) {
  // A piece of its check pair alone (FF FF, the check of nothing) adds no
  // byte to the stream: its first byte is never handed out as data. A stream
  // that runs out before the expanded size is produced ends in code 41352,
  // never in bytes the input does not hold.
  const std::vector<uint8_t> emptyPiece = {0xFF, 0xFF};
  LiteralStream s = Literals(9000);  // two pieces and a part
  ASSERT_GT(s.stream.size(), 2 * 4094u);
  // The stream cut at a piece boundary: what stays is whole and checks out.
  std::vector<uint8_t> cutAtBoundary(s.stream.begin(), s.stream.begin() + 2 * 4094);
  std::vector<uint8_t> cutThenEmpty = Frame(cutAtBoundary);
  cutThenEmpty.insert(cutThenEmpty.end(), emptyPiece.begin(), emptyPiece.end());
  struct Case {
    const char* what;
    std::vector<uint8_t> stored;
    uint32_t expandedSize;
  } cases[] = {
      {"one empty piece, a small size", emptyPiece, 1},
      {"one empty piece, a large size", emptyPiece, 100000},
      {"no stored bytes at all", {}, 100000},
      {"a cut at a piece boundary", Frame(cutAtBoundary), 9000},
      {"a cut at a piece boundary, then an empty piece", cutThenEmpty, 9000},
  };
  for (const Case& c : cases) {
    Expansion e = Expand(c.stored, c.expandedSize);
    EXPECT_TRUE(e.failed) << c.what;
    EXPECT_EQ(e.condition.code, 41352u) << c.what;
    EXPECT_LT(e.output.size(), c.expandedSize + 1u) << c.what;
  }
  EXPECT_EQ(Expanded(Frame(s.stream), 9000), s.literals);
}

TEST_F(InputTest, AnEmptyMemberIsOneBareCheckPairAndProducesNothing) {
  // The stored form of no bytes at all: nothing is decoded and nothing is
  // written, but the stored data are read, so that the file stands after
  // them, and checked.
  Expansion e = Expand({0xFF, 0xFF}, 0);
  EXPECT_FALSE(e.failed) << e.condition.code;
  EXPECT_EQ(e.result, 0u);
  EXPECT_TRUE(e.output.empty());
  EXPECT_EQ(e.expandedLeft, 0u);
  EXPECT_EQ(e.inputPosition, 2u);
  // Of the allowance (the two stored bytes), the two that starting the
  // decoder fetches are taken, as if it had been started.
  EXPECT_EQ(e.compressedLeft, 0u);
  // A pair that is not the check of nothing fails its check.
  Expansion damaged = Expand({0xFF, 0xFE}, 0);
  EXPECT_TRUE(damaged.failed);
  EXPECT_EQ(damaged.condition.code, 41390u);
}

TEST_F(InputTest, AStreamEndingAtAPieceBoundaryNeedsOnlyTheEndMarker) {
  // Literals up to where the window, at the last symbol, reaches exactly one
  // byte past a stream of one whole piece.
  BitWriter w;
  Block b = LiteralBlock(0);
  PutBlockHeader(w, b);
  const uint32_t headerBits = static_cast<uint32_t>(w.BitCount());
  const uint32_t literals = (4094 * 8 + 8 - 16 - headerBits) / 8;
  b.symbolCount = literals;
  BitWriter full;
  PutBlockHeader(full, b);
  std::vector<uint8_t> expect;
  for (uint32_t i = 0; i < literals; ++i) {
    uint8_t c = static_cast<uint8_t>(i);
    PutSymbol(full, b, c);
    expect.push_back(c);
  }
  full.PadToByte();
  ASSERT_LE(full.bytes.size(), 4094u);
  full.bytes.resize(4094, 0);
  const std::vector<uint8_t> stored = Frame(full.bytes);
  ASSERT_EQ(stored.size(), 4096u);
  std::vector<uint8_t> withEmptyLast = stored;
  withEmptyLast.push_back(0xFF);
  withEmptyLast.push_back(0xFF);
  for (const std::vector<uint8_t>* input : std::vector<const std::vector<uint8_t>*>{&stored, &withEmptyLast}) {
    Expansion e = Expand(*input, literals);
    ASSERT_FALSE(e.failed) << input->size() << ": condition " << e.condition.code;
    EXPECT_EQ(e.output, expect);
    EXPECT_EQ(e.inputPosition, input->size());
  }
  // One symbol more than the stream holds: the window would need a second
  // byte past the end.
  EXPECT_EQ(ConditionOf(stored, literals + 1), 41352u);
  EXPECT_EQ(ConditionOf(withEmptyLast, literals + 1), 41352u);
}

TEST_F(InputTest, ASecondRequestPastTheEndIsRefused) {
  // A stream whose last bit is the last bit of its last byte: the window needs
  // two bytes past it; the first is the end marker, the second code 41352.
  BitWriter w;
  Block b;
  b.symbolCount = 4;
  b.singleSymbol = 'e';
  PutBlockHeader(w, b);
  w.PadToByte();
  EXPECT_EQ(ConditionOf(Frame(w.bytes), 4), 41352u);
  // With the spare byte the format asks for, it decodes.
  EXPECT_EQ(Expanded(Frame(Finish(w)), 4), std::vector<uint8_t>(4, 'e'));
}

TEST_F(InputTest, PastTheAllowanceTheWindowGetsZeroBytesAndTheFileIsNotRead) {
  // No piece checks: the allowance is the stream itself, which is cut short
  // here; what follows in the file is not read, zeros come instead.
  LiteralStream s = Literals(64);
  std::vector<uint8_t> stored = s.stream;
  const uint32_t cut = static_cast<uint32_t>(s.stream.size() - 30);  // inside the literals
  stored.resize(stored.size() + 100, 0xAB);
  Expansion e = Expand(stored, 64, {.blockChecks = false, .compressedSize = cut});
  ASSERT_FALSE(e.failed) << "condition " << e.condition.code;
  EXPECT_EQ(e.inputPosition, cut);
  EXPECT_EQ(e.compressedLeft, 0u);
  // Reference: the same stream with zero bytes after the cut.
  std::vector<uint8_t> zeroed(s.stream.begin(), s.stream.begin() + cut);
  zeroed.resize(s.stream.size() + 8, 0);
  Expansion z = Expand(zeroed, 64, {.blockChecks = false});
  EXPECT_EQ(e.output, z.output);
  EXPECT_NE(e.output, s.literals);
}

TEST_F(InputTest, AnInexactSizeAllowsReadingPastTheStoredData) {
  // exactSize 0: the allowance is the size + 4097; the reader still reads only
  // the segment, and with no supplier the input ends there.
  LiteralStream s = Literals(3000);
  std::vector<uint8_t> stored = Frame(s.stream);
  EXPECT_EQ(Expanded(stored, 3000, {.exact = false}), s.literals);
}

TEST_F(InputTest, TheNextFillIsReadWhenTheSixteenBitWindowFirstNeedsItsByte) {
  // Literals of 8 bits and matches of 256 of 7 bits, arranged so that the
  // first chunk of 8192 bytes ends when the window has fetched exactly the
  // 4094 stream bytes of the first piece (it needs the second piece only in
  // the second chunk), or one byte more. The second piece is damaged: in the
  // first case the first chunk is written before the failure, in the second
  // the failure comes first.
  for (uint32_t fetchedAtChunkEnd : {4094u, 4095u}) {
    Block b = LiteralBlock(0);
    b.symbolLengths[254] = b.symbolLengths[255] = 0;
    b.symbolLengths[509] = 7;
    BitWriter probe;
    PutBlockHeader(probe, b);
    const uint64_t headerBits = probe.BitCount();
    // Literals first, then matches up to the chunk's end: bits consumed c, and
    // the window has fetched (c + 16) / 8 bytes, rounded up.
    uint32_t literals = 0, matches = 0;
    for (uint32_t l = 0; l <= 8192; ++l) {
      const uint32_t m = (8192 - l + 255) / 256;
      const uint64_t c = headerBits + 8ull * l + 7ull * m;
      if ((c + 16 + 7) / 8 == fetchedAtChunkEnd) {
        literals = l;
        matches = m;
        break;
      }
    }
    ASSERT_GT(literals, 0u);
    b.symbolCount = literals + matches + 2000;
    BitWriter w;
    PutBlockHeader(w, b);
    for (uint32_t i = 0; i < literals; ++i) PutSymbol(w, b, i % 200);
    for (uint32_t i = 0; i < matches; ++i) PutMatch(w, b, 256, 1);
    for (uint32_t i = 0; i < 2000; ++i) PutSymbol(w, b, i % 200);
    std::vector<uint8_t> stored = Frame(Finish(w));
    stored[4096 + 10] ^= 0x01;
    Expansion e = Expand(stored, 8192 + 5000);
    ASSERT_TRUE(e.failed);
    EXPECT_EQ(e.condition.code, 41390u);
    EXPECT_EQ(e.condition.piece, 2u);
    EXPECT_EQ(e.output.size(), fetchedAtChunkEnd == 4094 ? 8192u : 0u)
        << "window at " << fetchedAtChunkEnd << " bytes when the first chunk ends";
  }
}

TEST_F(InputTest, AFlippedBitFailsItsPieceWhichIsNamed) {
  LiteralStream s = Literals(12000);
  const std::vector<uint8_t> good = Frame(s.stream);
  struct Case {
    size_t byte;
    bool escape;
    uint32_t code;
    uint32_t piece;
  } cases[] = {
      {5, true, 41390, 1},   {4096 + 77, true, 41390, 2}, {4096 + 4095, true, 41390, 2},
      {8192 + 3, false, 41391, 3},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> stored = good;
    stored[c.byte] ^= 0x08;
    Expansion e = Expand(stored, 12000, {.escape = c.escape});
    ASSERT_TRUE(e.failed) << c.byte;
    EXPECT_EQ(e.status, DecompressStatus::kCondition);
    EXPECT_EQ(e.condition.code, c.code) << c.byte;
    EXPECT_EQ(e.condition.piece, c.piece) << c.byte;
    // The chunks before the failing fill were written.
    EXPECT_EQ(e.output.size() % 8192, 0u);
  }
}

TEST_F(InputTest, ALastPieceOfOneByteIsRefusedLikeAFailedCheck) {
  LiteralStream s = Literals(5000);
  std::vector<uint8_t> stored = Frame(s.stream);
  stored.resize(4096 + 1);  // one whole piece, then a piece of a single byte
  for (bool escape : {true, false}) {
    Expansion e = Expand(stored, 5000, {.escape = escape});
    ASSERT_TRUE(e.failed);
    EXPECT_EQ(e.condition.code, escape ? 41390u : 41391u);
    EXPECT_EQ(e.condition.piece, 2u);
  }
}

TEST_F(InputTest, AShortReadIsRefused) {
  LiteralStream s = Literals(5000);
  std::vector<uint8_t> stored = Frame(s.stream);
  EXPECT_EQ(ConditionOf(stored, 5000, {.compressedSize = static_cast<int64_t>(stored.size() + 10)}),
            41353u);
}

TEST_F(InputTest, NothingToProduceStillReadsAndChecksTheFirstFill) {
  LiteralStream s = Literals(9000);
  std::vector<uint8_t> stored = Frame(s.stream);
  Expansion e = Expand(stored, 0);
  EXPECT_FALSE(e.failed);
  EXPECT_EQ(e.result, 0u);
  EXPECT_TRUE(e.output.empty());
  EXPECT_EQ(e.inputPosition, 4096u);
  EXPECT_EQ(e.compressedLeft, stored.size() - 2);
  stored[100] ^= 1;
  EXPECT_EQ(ConditionOf(stored, 0), 41390u);
  // Nothing stored: nothing read.
  Expansion none = Expand({}, 0);
  EXPECT_FALSE(none.failed);
  EXPECT_EQ(none.inputPosition, 0u);
  EXPECT_EQ(none.compressedLeft, 0u);
}

TEST_F(InputTest, ASupplierContinuesTheStreamFromFurtherSegments) {
  // The stored data in two files: the supplier gives the first at the start
  // (size not exact), the second when the first is used up (exact), and an
  // empty third when the lookahead reaches past the stream.
  LiteralStream s = Literals(11000);
  const std::vector<uint8_t> stored = Frame(s.stream);
  ASSERT_GT(stored.size(), 8192u);
  TempFile first(std::vector<uint8_t>(stored.begin(), stored.begin() + 8192));
  TempFile second(std::vector<uint8_t>(stored.begin() + 8192, stored.end()));
  OpenHandle a(first.path, false), b(second.path, false);
  TempFile output;
  OpenHandle out(output.path, true);
  struct Segment {
    HANDLE handle;
    uint32_t size;
    int32_t exact;
  };
  static std::vector<Segment> segments;
  static std::vector<uint32_t> askedWith;  // the segment size each call found
  static size_t calls = 0;
  segments = {{a.handle, 8192, 0},
              {b.handle, static_cast<uint32_t>(stored.size() - 8192), 1},
              {b.handle, 0, 1}};
  askedWith.clear();
  calls = 0;
  DecompressRequest r = LoaderRequest(MODE_EXPAND);
  r.outputHandle = out.handle;
  r.inputSupplier = [](HANDLE* h, uint32_t* size, uint32_t* second, int32_t* exact) {
    askedWith.push_back(*size);
    const Segment& seg = segments[calls < segments.size() ? calls : segments.size() - 1];
    ++calls;
    *h = seg.handle;
    *size = seg.size;
    *exact = seg.exact;
    if (calls == 1) *second = 11000;  // the expand's call: the expanded size
  };
  EXPECT_EQ(Decompress(r).status, DecompressStatus::kDone);
  EXPECT_EQ(calls, 3u);
  // Each call finds the sizes in force: the request's, then each segment's.
  EXPECT_EQ(askedWith, (std::vector<uint32_t>{0, 8192, static_cast<uint32_t>(stored.size() - 8192)}));
  EXPECT_EQ(output.Read(), s.literals);
}

TEST(InputReader, ASecondSetUpIsRefusedAndCloseUndoesTheSetUp) {
  static uint8_t buffer[4096];
  decompressor.fault = {};
  EXPECT_EQ(InputClose(), 1);
  ASSERT_EQ(InputOpen(INVALID_HANDLE_VALUE, buffer, 4096, 10, 10, nullptr, 1, 1), 0);
  EXPECT_EQ(InputOpen(INVALID_HANDLE_VALUE, buffer, 4096, 10, 10, nullptr, 1, 1), 1);
  EXPECT_EQ(decompressor.fault.code, 41350u);
  decompressor.fault = {};
  EXPECT_EQ(InputClose(), 0);
  EXPECT_EQ(compressedInput.handle, INVALID_HANDLE_VALUE);
  EXPECT_EQ(InputClose(), 1);
}
