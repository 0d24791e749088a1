// The LH5 encoder: bytes in, the compressed stream out (without the piece
// framing, which PieceWriter adds).
//
// Design, in the order the work is done (each stage in a file of its own:
// lh5_match_finder, lh5_prices, lh5_parse, lh5_block_format; this file holds
// the segment plumbing):
// - Input is cut into segments of up to 65535 bytes (so that a block's
//   16-bit symbol count always holds a whole segment), each with the 8192
//   bytes before it as its window; memory does not grow with the input. Each
//   segment is coded on its own (its match trees are filled from its window,
//   its prices start afresh), so segments can be coded in parallel and their
//   bits joined in order.
// - Match finding: binary trees of the window's positions, one per hash of
//   three bytes; at each position every improvement in length is kept as a
//   candidate (length, nearest distance). A match of niceLength or more is
//   taken at once and the positions it covers are only entered in the trees,
//   which keeps long runs cheap.
// - Parsing: the match finder's candidates are found once and serve every
//   parse. A quick parse (longest match, one byte of lookahead) gives the
//   first statistics; a shortest-path parse priced by them follows, then one
//   priced by the statistics of the blocks the previous parse fell into.
// - Block splitting: the last parse is cut into small runs which are merged with a
//   neighbour while that makes the output smaller, each block priced exactly
//   (header included) with its own length-limited Huffman codes.
// - The end: the last bits are padded to a byte and one zero byte follows, so
//   that a reader with a 16-bit lookahead never needs more than one byte past
//   the stream.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "format/lh5_format.h"
#include "lh5enc/bit_writer.h"

// How hard the encoder works.
struct Lh5Options {
  unsigned treeDepth = 32;   // tree nodes looked at per position
  unsigned niceLength = 80;   // a match this long is taken without a parse
  unsigned passes = 1;        // shortest-path parses, the first priced by a quick parse
  bool blockPass = true;      // one more parse priced block by block
};

// Quicker and a little larger, for builds that are only tested: fewer tree
// nodes and the quick parse alone. About 60 % of the default's time, about 3.6 %
// larger on a mix of programs and text.
constexpr Lh5Options kLh5Fast{.treeDepth = 8, .niceLength = 256, .passes = 0, .blockPass = false};

// One segment to code: the window bytes before it, its own bytes, and up to a
// match's worth of bytes after it (which matches may not use but the match
// finder may look at).
struct Lh5Job {
  std::vector<uint8_t> bytes;
  size_t window = 0;   // bytes before the segment
  size_t segment = 0;  // the segment's bytes
};

// A segment's coded blocks: whole bytes, then the bits of a last partial byte.
struct Lh5Bits {
  std::vector<uint8_t> bytes;
  uint32_t tail = 0;
  unsigned tailBits = 0;
  std::vector<uint8_t> spent;  // the job's bytes, handed back for reuse
};

// Codes segments one at a time, each on its own: its blocks depend on nothing
// but the job, so segments may be coded on as many threads as there are coders.
class Lh5SegmentCoder {
 public:
  explicit Lh5SegmentCoder(const Lh5Options& options = Lh5Options());
  ~Lh5SegmentCoder();
  Lh5SegmentCoder(const Lh5SegmentCoder&) = delete;
  Lh5SegmentCoder& operator=(const Lh5SegmentCoder&) = delete;
  void Code(const Lh5Job& job, Lh5Bits& out);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Cuts a member's bytes into segment jobs, keeping only a window and a
// segment of input at a time.
class Lh5Segmenter {
 public:
  using Emit = std::function<void(Lh5Job&&)>;
  void Write(const uint8_t* bytes, size_t count, const Emit& emit);
  void Finish(const Emit& emit);
  // Buffers that jobs may take their bytes into, instead of new ones.
  void Reuse(std::vector<uint8_t>&& buffer) { spares_.push_back(std::move(buffer)); }

 private:
  void Cut(size_t length, const Emit& emit);
  std::vector<uint8_t> buffer_;  // window, then the input not yet cut
  std::vector<std::vector<uint8_t>> spares_;
  size_t segment_ = 0;           // where the next segment starts in buffer_
};

// Joins coded segments, in order, into one stream and ends it.
class Lh5Joiner {
 public:
  explicit Lh5Joiner(ByteSink& sink) : sink_(sink), bits_(sink) {}
  void Append(const Lh5Bits& segment);
  void Finish();

 private:
  ByteSink& sink_;
  BitWriter bits_;
};

// The whole encoder on one thread: bytes in, the stream out.
class Lh5Encoder {
 public:
  explicit Lh5Encoder(ByteSink& sink, const Lh5Options& options = Lh5Options());
  // Takes the next input bytes; compressed bytes reach the sink as segments fill.
  void Write(const uint8_t* bytes, size_t count);
  // Codes what is left and ends the stream.
  void Finish();

 private:
  void CodeOne(const Lh5Job& job);
  Lh5Segmenter segmenter_;
  Lh5SegmentCoder coder_;
  Lh5Joiner joiner_;
  Lh5Bits bits_;
  bool finished_ = false;
};
