#include "lh5enc/lh5_encoder.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "lh5enc/lh5_block_format.h"
#include "lh5enc/lh5_match_finder.h"
#include "lh5enc/lh5_parse.h"
#include "lh5enc/lh5_prices.h"

namespace {

constexpr unsigned kBufferBytes = kLh5WindowSize + kLh5SegmentBytes + kLh5MaxMatch;

}  // namespace

// A coder's working state: the job's bytes, the match trees, the parse, and
// the prices, all allocated once at their full size.
struct Lh5SegmentCoder::State {
  explicit State(const Lh5Options& o) : options(o), matches(o.treeDepth, o.niceLength) {
    buffer.resize(kBufferBytes);
    blockPrices.resize(kLh5SegmentBytes / kCoarseSplitRun + 1);
  }

  void CodeSegment(size_t segment, size_t length, BitWriter& bits);
  // One more parse, priced block by block.
  void ParseByBlocks(const uint8_t* data, size_t length, Frequencies& total);
  void Write(const std::vector<BlockRun>& runs, BitWriter& bits);

  Lh5Options options;
  std::vector<uint8_t> buffer;  // the job's bytes: window, segment, lookahead
  Lh5MatchFinder matches;
  Lh5Parser parser;
  Prices prices;
  std::vector<Prices> blockPrices;  // one a block, for the parse priced block by block
};

void Lh5SegmentCoder::State::Write(const std::vector<BlockRun>& runs, BitWriter& bits) {
  const std::vector<Symbol>& symbols = parser.Symbols();
  BlockPlan plan;
  for (size_t k = 0; k < runs.size(); k++) {
    size_t end = k + 1 < runs.size() ? runs[k + 1].begin : symbols.size();
    PlanBlock(runs[k].f, plan);
    WriteBlock(bits, plan, symbols.data() + runs[k].begin, static_cast<uint32_t>(end - runs[k].begin));
  }
}

void Lh5SegmentCoder::State::CodeSegment(size_t segment, size_t length, BitWriter& bits) {
  matches.FindCandidates(segment, length);
  const uint8_t* data = buffer.data() + segment;
  Frequencies total;
  parser.QuickParse(data, length, matches, total);
  for (unsigned pass = 0; pass < options.passes; pass++) {
    PricesFromFrequencies(total, prices);
    const PriceRange whole{length, &prices};
    parser.Parse(data, length, matches, &whole, total);
  }
  if (options.blockPass) ParseByBlocks(data, length, total);
  Write(parser.Split(kSplitRun), bits);
}

void Lh5SegmentCoder::State::ParseByBlocks(const uint8_t* data, size_t length, Frequencies& total) {
  // Each stretch of input priced by the code of the block it fell into, so
  // that the parse follows the blocks' own statistics.
  const std::vector<BlockRun> runs = parser.Split(kCoarseSplitRun);
  if (runs.size() < 2) return;
  const std::vector<Symbol>& symbols = parser.Symbols();
  blockPrices.resize(runs.size());
  std::vector<PriceRange> ranges(runs.size());
  size_t symbol = 0, position = 0;
  for (size_t k = 0; k < runs.size(); k++) {
    PricesFromFrequencies(runs[k].f, blockPrices[k]);
    size_t end = k + 1 < runs.size() ? runs[k + 1].begin : symbols.size();
    for (; symbol < end; symbol++) position += Span(symbols[symbol]);
    ranges[k] = {k + 1 < runs.size() ? position : length, &blockPrices[k]};
  }
  parser.Parse(data, length, matches, ranges.data(), total);
}

Lh5SegmentCoder::Lh5SegmentCoder(const Lh5Options& options)
    : state_(std::make_unique<State>(options)) {}

Lh5SegmentCoder::~Lh5SegmentCoder() = default;

namespace {

struct VectorSink : ByteSink {
  explicit VectorSink(std::vector<uint8_t>& o) : out(o) {}
  void Write(const uint8_t* bytes, size_t count) override { out.insert(out.end(), bytes, bytes + count); }
  std::vector<uint8_t>& out;
};

}  // namespace

void Lh5SegmentCoder::Code(const Lh5Job& job, Lh5Bits& out) {
  State& s = *state_;
  const size_t filled = job.bytes.size();
  std::memcpy(s.buffer.data(), job.bytes.data(), filled);
  // The window enters the trees first, so that the segment's matches may
  // reach back into it.
  s.matches.Start(s.buffer.data(), filled);
  s.matches.EnterWindow(job.window);
  out.bytes.clear();
  // Room for the worst case at once (stored-like data and the headers), so
  // that the output does not grow piecemeal on many threads.
  out.bytes.reserve(job.segment + job.segment / 8 + 4096);
  VectorSink sink(out.bytes);
  BitWriter bits(sink);
  if (job.segment > 0) s.CodeSegment(job.window, job.segment, bits);
  bits.TakeTail(&out.tail, &out.tailBits);
}

void Lh5Segmenter::Write(const uint8_t* bytes, size_t count, const Emit& emit) {
  while (count > 0) {
    size_t take = std::min(count, kBufferBytes - buffer_.size());
    buffer_.insert(buffer_.end(), bytes, bytes + take);
    bytes += take;
    count -= take;
    // A segment is cut once its bytes and a match's worth beyond are in.
    while (buffer_.size() - segment_ >= kLh5SegmentBytes + kLh5MaxMatch) Cut(kLh5SegmentBytes, emit);
  }
}

void Lh5Segmenter::Finish(const Emit& emit) {
  while (buffer_.size() > segment_) Cut(std::min<size_t>(kLh5SegmentBytes, buffer_.size() - segment_), emit);
}

void Lh5Segmenter::Cut(size_t length, const Emit& emit) {
  Lh5Job job;
  if (!spares_.empty()) {
    job.bytes = std::move(spares_.back());
    spares_.pop_back();
  }
  size_t after = std::min<size_t>(kLh5MaxMatch, buffer_.size() - segment_ - length);
  job.bytes.assign(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(segment_ + length + after));
  job.window = segment_;
  job.segment = length;
  emit(std::move(job));
  segment_ += length;
  // Keep the window before the next segment; everything older goes.
  size_t keep = segment_ > kLh5WindowSize ? segment_ - kLh5WindowSize : 0;
  buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(keep));
  segment_ -= keep;
}

void Lh5Joiner::Append(const Lh5Bits& segment) {
  bits_.PutBytes(segment.bytes.data(), segment.bytes.size());
  bits_.Put(segment.tail, segment.tailBits);
}

void Lh5Joiner::Finish() {
  bits_.Flush();
  const uint8_t pad = 0;
  sink_.Write(&pad, 1);
}

Lh5Encoder::Lh5Encoder(ByteSink& sink, const Lh5Options& options)
    : coder_(options), joiner_(sink) {}

void Lh5Encoder::Write(const uint8_t* bytes, size_t count) {
  segmenter_.Write(bytes, count, [this](Lh5Job&& job) { CodeOne(job); });
}

void Lh5Encoder::Finish() {
  if (finished_) return;
  finished_ = true;
  segmenter_.Finish([this](Lh5Job&& job) { CodeOne(job); });
  joiner_.Finish();
}

void Lh5Encoder::CodeOne(const Lh5Job& job) {
  coder_.Code(job, bits_);
  joiner_.Append(bits_);
}
