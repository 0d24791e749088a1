// The framing of compressed data into 4096-byte pieces.
#include "format/pieces.h"

#include <gtest/gtest.h>

#include <vector>

#include "format/crc16.h"

namespace {

struct Collect : ByteSink {
  void Write(const uint8_t* bytes, size_t count) override { out.insert(out.end(), bytes, bytes + count); }
  std::vector<uint8_t> out;
};

TEST(PieceWriter, FramesEveryStreamLengthIntoCheckedPieces) {
  struct Case {
    size_t stream;
    std::vector<size_t> pieces;  // sizes of the stored pieces
  };
  const Case cases[] = {
      {0, {2}},
      {1, {3}},
      {4093, {4095}},
      {4094, {4096}},  // a full piece, and no empty one after it
      {4095, {4096, 3}},
      {8188, {4096, 4096}},
      {8189, {4096, 4096, 3}},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> stream(c.stream);
    for (size_t i = 0; i < stream.size(); i++) stream[i] = static_cast<uint8_t>(i * 7 + 3);
    Collect sink;
    PieceWriter pieces(sink);
    // Fed in uneven parts, as the encoder hands them on.
    for (size_t at = 0; at < stream.size();) {
      size_t n = std::min<size_t>(stream.size() - at, 1000 + at % 7);
      pieces.Write(stream.data() + at, n);
      at += n;
    }
    pieces.Finish();
    size_t total = 0;
    for (size_t s : c.pieces) total += s;
    ASSERT_EQ(sink.out.size(), total) << c.stream;
    EXPECT_EQ(pieces.StoredBytes(), total);
    // The sizes as the reader works them out from the stored size alone.
    EXPECT_EQ(StoredBytesOf(c.stream), total) << c.stream;
    EXPECT_EQ(PiecesOf(static_cast<uint32_t>(total)), c.pieces.size()) << c.stream;
    EXPECT_EQ(StreamBytesOf(static_cast<uint32_t>(total)), c.stream) << c.stream;
    std::vector<uint8_t> joined;
    size_t at = 0;
    for (size_t s : c.pieces) {
      uint16_t crc = 0xFFFF;
      Crc16Update(&crc, sink.out.data() + at, static_cast<uint32_t>(s));
      EXPECT_EQ(crc, 0) << "stream " << c.stream << ", piece at " << at;
      EXPECT_TRUE(PieceChecksOut(sink.out.data() + at, static_cast<uint32_t>(s)));
      joined.insert(joined.end(), sink.out.begin() + at, sink.out.begin() + at + s - 2);
      at += s;
    }
    EXPECT_EQ(joined, stream) << c.stream;
  }
}

TEST(PieceWriter, CheckBytesAreTheStreamCrcHighByteFirst) {
  Collect sink;
  PieceWriter pieces(sink);
  pieces.Write(reinterpret_cast<const uint8_t*>("123456789"), 9);
  pieces.Finish();
  ASSERT_EQ(sink.out.size(), 11u);
  EXPECT_EQ(sink.out[9], 0x29);
  EXPECT_EQ(sink.out[10], 0xB1);
}

TEST(PieceWriter, APieceTooShortForItsCheckPairOrWithAFlippedBitFails) {
  const uint8_t empty[] = {0xFF, 0xFF};  // the check pair of no bytes
  EXPECT_TRUE(PieceChecksOut(empty, 2));
  EXPECT_FALSE(PieceChecksOut(empty, 1));
  EXPECT_FALSE(PieceChecksOut(empty, 0));
  uint8_t piece[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9', 0x29, 0xB1};
  EXPECT_TRUE(PieceChecksOut(piece, sizeof piece));
  piece[4] ^= 0x10;
  EXPECT_FALSE(PieceChecksOut(piece, sizeof piece));
}

}  // namespace
