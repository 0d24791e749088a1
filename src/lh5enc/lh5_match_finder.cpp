#include "lh5enc/lh5_match_finder.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr unsigned kHashBits = 15;
constexpr unsigned kHashSize = 1u << kHashBits;
// Tree slots: more than a window's worth, so that a slot is reused only after
// its position has left the window.
constexpr unsigned kTreeMask = 2 * kLh5WindowSize - 1;
// Room for the match candidates of a segment: two a position on average, more
// than text or code needs (long runs are taken outright and have none).
constexpr size_t kCandidateRoom = 2 * size_t{kLh5SegmentBytes};

inline uint32_t Hash3(const uint8_t* p) {
  uint32_t v = p[0] | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16);
  return (v * 2654435761u) >> (32 - kHashBits);
}

// Bytes equal at a and b, at most limit.
inline unsigned MatchLength(const uint8_t* a, const uint8_t* b, unsigned limit) {
  unsigned n = 0;
  while (n + 8 <= limit) {
    uint64_t x, y;
    std::memcpy(&x, a + n, 8);
    std::memcpy(&y, b + n, 8);
    if (x != y) return n + static_cast<unsigned>(__builtin_ctzll(x ^ y)) / 8;
    n += 8;
  }
  while (n < limit && a[n] == b[n]) n++;
  return n;
}

}  // namespace

Lh5MatchFinder::Lh5MatchFinder(unsigned treeDepth, unsigned niceLength)
    : treeDepth_(treeDepth), niceLength_(niceLength) {
  head_.assign(kHashSize, 0);
  tree_.assign(2 * (kTreeMask + 1), 0);
  candidateStart_.resize(kLh5SegmentBytes + 1);
  forced_.resize(kLh5SegmentBytes);
  // At full size from the start, so that a worker's memory is what it is
  // after its first segment, not the most that the segments it met needed.
  candidates_.resize(kCandidateRoom);
  candidates_.clear();
}

void Lh5MatchFinder::Start(const uint8_t* data, size_t filled) {
  data_ = data;
  filled_ = filled;
  std::fill(head_.begin(), head_.end(), 0);
  std::fill(tree_.begin(), tree_.end(), 0);
}

void Lh5MatchFinder::EnterWindow(size_t end) {
  for (size_t at = 0; at < end; at++) {
    if (at + kLh5MinMatch <= filled_) SearchTree<false>(at, 0);
  }
}

// The positions of the last window that share a three-byte hash form a binary
// search tree ordered by the bytes that follow them. Walking it from the
// newest position visits the closest and longest matches first, and the walk
// rebuilds the tree with the current position as its root, so each position
// is searched and entered in one pass.
template <bool keep>
unsigned Lh5MatchFinder::SearchTree(size_t at, unsigned matchLimit) {
  const uint8_t* data = data_;
  const uint8_t* here = data + at;
  const unsigned treeLimit = static_cast<unsigned>(std::min<size_t>(kLh5MaxMatch, filled_ - at));
  const uint32_t position = static_cast<uint32_t>(at);
  const uint32_t h = Hash3(here);
  // The next position's root is wanted next: ask for it while this one walks.
  if (at + 1 + kLh5MinMatch <= filled_) __builtin_prefetch(&head_[Hash3(here + 1)]);
  uint32_t cur = head_[h];
  head_[h] = position + 1;
  uint32_t* smaller = &tree_[2 * (position & kTreeMask)];
  uint32_t* larger = &tree_[2 * (position & kTreeMask) + 1];
  unsigned smallerLength = 0, largerLength = 0;
  unsigned best = kLh5MinMatch - 1;
  unsigned depth = treeDepth_;
  for (;;) {
    if (cur == 0 || position - (cur - 1) > kLh5WindowSize || depth-- == 0) {
      *smaller = *larger = 0;
      break;
    }
    const uint32_t earlier = cur - 1;
    const uint8_t* there = data + earlier;
    uint32_t* pair = &tree_[2 * (earlier & kTreeMask)];
    unsigned len = std::min(smallerLength, largerLength);
    if (there[len] == here[len]) {
      len += 1 + MatchLength(there + len + 1, here + len + 1, treeLimit - len - 1);
      if constexpr (keep) {
        unsigned usable = std::min(len, matchLimit);
        if (usable > best) {
          best = usable;
          candidates_.push_back({static_cast<uint16_t>(usable),
                                 static_cast<uint16_t>(position - earlier - 1)});
        }
      }
      if (len >= treeLimit) {
        // Equal as far as we look: the earlier position's subtrees become ours.
        *smaller = pair[0];
        *larger = pair[1];
        break;
      }
    }
    if (there[len] < here[len]) {
      *smaller = cur;
      smaller = &pair[1];
      cur = *smaller;
      smallerLength = len;
    } else {
      *larger = cur;
      larger = &pair[0];
      cur = *larger;
      largerLength = len;
    }
  }
  return best >= kLh5MinMatch ? best : 0;
}

void Lh5MatchFinder::FindCandidates(size_t segment, size_t length) {
  candidates_.clear();
  for (size_t i = 0; i < length;) {
    const size_t at = segment + i;
    candidateStart_[i] = static_cast<uint32_t>(candidates_.size());
    forced_[i] = 0;
    if (at + kLh5MinMatch > filled_) {
      i++;
      continue;
    }
    const unsigned limit = static_cast<unsigned>(std::min<size_t>(kLh5MaxMatch, length - i));
    unsigned best = limit >= kLh5MinMatch ? SearchTree<true>(at, limit) : SearchTree<false>(at, limit);
    if (best >= niceLength_) {
      // Taken outright: the positions it covers are entered, not searched.
      forced_[i] = 1;
      for (unsigned k = 1; k < best; k++) {
        candidateStart_[i + k] = static_cast<uint32_t>(candidates_.size());
        forced_[i + k] = 0;
        if (at + k + kLh5MinMatch <= filled_) SearchTree<false>(at + k, 0);
      }
      i += best;
    } else {
      i++;
    }
  }
  candidateStart_[length] = static_cast<uint32_t>(candidates_.size());
}
