// The framing of compressed data into 4096-byte pieces.
#include "redtool/pack/piece_writer.h"

#include <gtest/gtest.h>

#include <vector>

#include "library/records.h"

namespace {

struct Collect : ByteSink {
  void Write(const uint8_t* bytes, size_t count) override { out.insert(out.end(), bytes, bytes + count); }
  std::vector<uint8_t> out;
};

TEST(PieceWriter, FramesEveryStreamLengthIntoCheckedPieces) {
  // A piece holds at most 4094 stream bytes and two check bytes. A stream of 4095 bytes thus gives
  // 4094 + 2 = 4096 and then 1 + 2 = 3. An empty stream still gives one piece of check bytes
  // alone.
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
    // The pattern repeats after 256 bytes, which does not divide 4094, so pieces that were swapped
    // or repeated would not join to the same stream.
    for (size_t i = 0; i < stream.size(); i++) stream[i] = static_cast<uint8_t>(i * 7 + 3);
    Collect sink;
    PieceWriter pieces(sink);
    // Fed in uneven parts, as the encoder hands them on.
    for (size_t at = 0; at < stream.size();) {
      // The parts end at 1000, 2006, 3010, 4010 and 5016, so in the longest streams the fifth part
      // crosses the piece limit at 4094 and has to be split.
      size_t n = std::min<size_t>(stream.size() - at, 1000 + at % 7);
      pieces.Write(stream.data() + at, n);
      at += n;
    }
    pieces.Finish();
    size_t total = 0;
    for (size_t s : c.pieces) total += s;
    ASSERT_EQ(sink.out.size(), total) << c.stream;
    EXPECT_EQ(pieces.StoredBytes(), total);
    std::vector<uint8_t> joined;
    size_t at = 0;
    for (size_t s : c.pieces) {
      uint16_t crc = 0xFFFF;
      Crc16Update(&crc, sink.out.data() + at, static_cast<uint32_t>(s));
      EXPECT_EQ(crc, 0) << "stream " << c.stream << ", piece at " << at;
      // Dropping the last two bytes of each piece leaves its stream bytes alone.
      joined.insert(joined.end(), sink.out.begin() + at, sink.out.begin() + at + s - 2);
      at += s;
    }
    EXPECT_EQ(joined, stream) << c.stream;
  }
}

// The CRC of these nine digits, started from 0xFFFF, is 0x29B1. It follows the nine data bytes
// with 0x29 first.
TEST(PieceWriter, CheckBytesAreTheStreamCrcHighByteFirst) {
  Collect sink;
  PieceWriter pieces(sink);
  pieces.Write(reinterpret_cast<const uint8_t*>("123456789"), 9);
  pieces.Finish();
  ASSERT_EQ(sink.out.size(), 11u);
  EXPECT_EQ(sink.out[9], 0x29);
  EXPECT_EQ(sink.out[10], 0xB1);
}

}  // namespace
