// The LH5 encoder: bytes in, the compressed stream out (without the piece
// framing, which PieceWriter adds).
//
// Design, in the order the work is done:
// - Input is taken in segments of up to 65535 bytes (so that a block's
//   16-bit symbol count always holds a whole segment), kept in a buffer with
//   the 8192 bytes before the segment as the window; memory does not grow
//   with the input.
// - Match finding: binary trees of the window's positions, one per hash of
//   three bytes; at each position every improvement in length is kept as a
//   candidate (length, nearest distance). A match of niceLength or more is
//   taken at once and the positions it covers are only entered in the trees,
//   which keeps long runs cheap.
// - Parsing: a shortest-path parse over the candidates, priced by the code
//   lengths a previous parse would get, repeated so that the prices settle.
// - Block splitting: the parse is cut into small runs which are merged with a
//   neighbour while that makes the output smaller, each block priced exactly
//   (header included) with its own length-limited Huffman codes.
// - The end: the last bits are padded to a byte and one zero byte follows, so
//   that a reader with a 16-bit lookahead never needs more than one byte past
//   the stream.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>

#include "pack/bit_writer.h"

constexpr unsigned kLh5WindowSize = 8192;
constexpr unsigned kLh5MinMatch = 3;
constexpr unsigned kLh5MaxMatch = 256;
constexpr unsigned kLh5Symbols = 510;         // 256 literals, 254 match lengths
constexpr unsigned kLh5DistanceClasses = 14;
constexpr unsigned kLh5LengthCodes = 19;

// How hard the encoder works.
struct Lh5Options {
  unsigned chainDepth = 32;   // tree nodes looked at per position
  unsigned niceLength = 256;  // a match this long is taken without a parse
  unsigned passes = 2;        // parses per segment (the first uses older prices)
  bool blockPass = true;      // one more parse priced block by block
};

class Lh5Encoder {
 public:
  explicit Lh5Encoder(ByteSink& sink, const Lh5Options& options = Lh5Options());
  ~Lh5Encoder();
  Lh5Encoder(const Lh5Encoder&) = delete;
  Lh5Encoder& operator=(const Lh5Encoder&) = delete;

  // Takes the next input bytes; compressed bytes reach the sink as segments fill.
  void Write(const uint8_t* bytes, size_t count);
  // Codes what is left and ends the stream.
  void Finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};
