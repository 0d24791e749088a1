// Match finding: binary trees of the window's positions, one per hash of
// three bytes. At each position of a segment every improvement in length is
// kept as a candidate (length, nearest distance); a match of niceLength or
// more is taken at once and the positions it covers are only entered in the
// trees, which keeps long runs cheap.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "lh5enc/lh5_symbols.h"

// A match candidate at a position: the nearest distance value giving length.
struct Candidate {
  uint16_t length;
  uint16_t distance;
};

class Lh5MatchFinder {
 public:
  Lh5MatchFinder(unsigned treeDepth, unsigned niceLength);
  // Empty trees over data[0 .. filled); nothing is entered yet.
  void Start(const uint8_t* data, size_t filled);
  // Enters the positions [0, end) in the trees without keeping matches.
  void EnterWindow(size_t end);
  // The candidates of the length positions from segment on (which must follow
  // the positions entered so far).
  void FindCandidates(size_t segment, size_t length);

  // Position i's candidates, in rising length.
  const Candidate* begin(size_t i) const { return candidates_.data() + candidateStart_[i]; }
  const Candidate* end(size_t i) const { return candidates_.data() + candidateStart_[i + 1]; }
  // Whether position i's longest candidate is taken without a choice.
  bool Forced(size_t i) const { return forced_[i] != 0; }

 private:
  // Enters position at in its tree; with keep, records the candidates there
  // (lengths up to matchLimit) and returns the longest, else 0.
  template <bool keep>
  unsigned SearchTree(size_t at, unsigned matchLimit);

  unsigned treeDepth_;
  unsigned niceLength_;
  const uint8_t* data_ = nullptr;
  size_t filled_ = 0;

  // Input position + 1 of the newest position with each hash (the root of its
  // tree), and for each position (by its low bits) its two subtrees, smaller
  // and larger; 0 is no position.
  std::vector<uint32_t> head_;
  std::vector<uint32_t> tree_;

  // The segment's candidates (those of position i start at candidateStart_[i])
  // and the positions where a long match is taken outright.
  std::vector<uint32_t> candidateStart_;
  std::vector<Candidate> candidates_;
  std::vector<uint8_t> forced_;
};
