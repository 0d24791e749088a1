// The encoder's stream does not depend on how the input is handed in, nor on
// whether segments are coded on one thread or many.
#include "lh5enc/lh5_encoder.h"

#include <gtest/gtest.h>

#include <deque>
#include <future>
#include <random>
#include <string>
#include <vector>

#include "lh5enc/segment_pool.h"

namespace {

struct Collect : ByteSink {
  void Write(const uint8_t* bytes, size_t count) override { out.insert(out.end(), bytes, bytes + count); }
  std::vector<uint8_t> out;
};

// Words with some noise between them: matches of all lengths and distances.
std::vector<uint8_t> Sample(size_t size) {
  std::mt19937 rng(7);
  const char* words[] = {"piece ", "member ", "library ", "window ", "stream ", "\n"};
  std::vector<uint8_t> data;
  while (data.size() < size) {
    std::string w = words[rng() % 6];
    data.insert(data.end(), w.begin(), w.end());
    if (rng() % 8 == 0) data.push_back(static_cast<uint8_t>(rng()));
  }
  data.resize(size);
  return data;
}

std::vector<uint8_t> Encode(const std::vector<uint8_t>& data, size_t chunk) {
  Collect sink;
  Lh5Encoder encoder(sink);
  for (size_t at = 0; at < data.size(); at += chunk) {
    encoder.Write(data.data() + at, std::min(chunk, data.size() - at));
  }
  encoder.Finish();
  return sink.out;
}

TEST(Lh5Encoder, TheStreamDoesNotDependOnTheSizeOfWrites) {
  // Around and across the 65535-byte segments and the 8192-byte window.
  for (size_t size : {size_t{0}, size_t{1}, size_t{65535}, size_t{65536}, size_t{65535 + 256},
                      size_t{200000}}) {
    std::vector<uint8_t> data = Sample(size);
    std::vector<uint8_t> whole = Encode(data, size ? size : 1);
    ASSERT_FALSE(whole.empty());
    EXPECT_EQ(whole.back(), 0) << "the stream ends with its lookahead byte";
    for (size_t chunk : {size_t{1}, size_t{777}, size_t{65536}}) {
      if (size > 70000 && chunk == 1) continue;  // one byte at a time is slow and adds nothing
      EXPECT_EQ(Encode(data, chunk), whole) << "size " << size << ", writes of " << chunk;
    }
  }
}

TEST(Lh5Encoder, SegmentsCodedInParallelJoinToTheSameStream) {
  std::vector<uint8_t> data = Sample(400000);
  Collect sink;
  Lh5Joiner joiner(sink);
  SegmentPool pool(4);
  std::deque<std::future<Lh5Bits>> pending;
  Lh5Segmenter segmenter;
  auto emit = [&](Lh5Job&& job) { pending.push_back(pool.Submit(std::move(job))); };
  segmenter.Write(data.data(), data.size(), emit);
  segmenter.Finish(emit);
  EXPECT_EQ(pending.size(), 7u);  // 400000 bytes in segments of 65535
  for (auto& f : pending) joiner.Append(f.get());
  joiner.Finish();
  EXPECT_EQ(sink.out, Encode(data, 4096));
}

TEST(Lh5Encoder, LongRunsCompressToAlmostNothing) {
  std::vector<uint8_t> zeros(1 << 20, 0);
  std::vector<uint8_t> stream = Encode(zeros, zeros.size());
  // Some 4096 matches of 256 bytes at distance 1, a few bits each.
  EXPECT_LT(stream.size(), 2000u);
}

}  // namespace
