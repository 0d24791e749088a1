// Huffman lengths by the two-queue method over members sorted by frequency
// (with a counting sort: the alphabets are small and their counts bounded),
// then limited: when the tree is deeper than allowed, the surplus levels are
// folded into the deepest allowed level and the code space is balanced again
// by moving leaves one level down from the deepest shorter level that has one
// (each move frees exactly one slot at the limit). The lengths are then dealt
// out again by frequency, so the most frequent members keep the short codes.
#include "lh5enc/huffman.h"

#include <algorithm>
#include <cassert>

namespace {

constexpr unsigned kMaxMembers = 512;
// Below this many members a straight insertion sort beats counting.
constexpr unsigned kInsertionSortMost = 32;

}  // namespace

void SortByFrequency(const uint32_t* frequencies, uint16_t* order, unsigned count) {
  if (count <= kInsertionSortMost) {
    for (unsigned i = 1; i < count; i++) {
      const uint16_t member = order[i];
      const uint32_t f = frequencies[member];
      unsigned j = i;
      for (; j > 0 && frequencies[order[j - 1]] > f; j--) order[j] = order[j - 1];
      order[j] = member;
    }
    return;
  }
  // Least significant byte first, each pass a stable counting sort; passes
  // stop at the highest byte any frequency uses.
  uint32_t highest = 0;
  for (unsigned i = 0; i < count; i++) highest |= frequencies[order[i]];
  uint16_t spare[kMaxMembers];
  uint16_t* from = order;
  uint16_t* to = spare;
  for (unsigned shift = 0; shift < 32 && (highest >> shift) != 0; shift += 8) {
    unsigned start[257] = {};
    for (unsigned i = 0; i < count; i++) start[((frequencies[from[i]] >> shift) & 0xFF) + 1]++;
    for (unsigned b = 1; b < 257; b++) start[b] += start[b - 1];
    for (unsigned i = 0; i < count; i++) to[start[(frequencies[from[i]] >> shift) & 0xFF]++] = from[i];
    std::swap(from, to);
  }
  if (from != order) std::copy(from, from + count, order);
}

unsigned BuildCodeLengths(const uint32_t* frequencies, unsigned n, unsigned maxLength,
                          uint8_t* lengths) {
  assert(n <= kMaxMembers && maxLength <= 32);
  uint16_t order[kMaxMembers];
  unsigned used = 0;
  // Without a branch: which symbols are used follows no pattern.
  for (unsigned i = 0; i < n; i++) {
    lengths[i] = 0;
    order[used] = static_cast<uint16_t>(i);
    used += frequencies[i] > 0;
  }
  if (used < 2) {
    return used;
  }
  SortByFrequency(frequencies, order, used);

  // Nodes 0..used-1 are the leaves in rising frequency, then the internal nodes
  // in the order they are made (also in rising weight, which the two-queue
  // method relies on).
  uint64_t weight[2 * kMaxMembers];
  uint16_t parent[2 * kMaxMembers];
  for (unsigned i = 0; i < used; i++) weight[i] = frequencies[order[i]];
  unsigned nextLeaf = 0, nextInner = used, made = used;
  auto takeLightest = [&]() -> unsigned {
    if (nextLeaf < used && (nextInner >= made || weight[nextLeaf] <= weight[nextInner])) {
      return nextLeaf++;
    }
    return nextInner++;
  };
  while (made < 2 * used - 1) {
    unsigned a = takeLightest();
    unsigned b = takeLightest();
    weight[made] = weight[a] + weight[b];
    parent[a] = parent[b] = static_cast<uint16_t>(made);
    made++;
  }

  // Depths: the root is the last node made; parents come after their children.
  uint8_t depth[2 * kMaxMembers];
  depth[made - 1] = 0;
  unsigned levelCount[64] = {};
  for (unsigned i = made - 1; i-- > 0;) {
    depth[i] = static_cast<uint8_t>(depth[parent[i]] + 1);
  }
  unsigned deepest = 0;
  for (unsigned i = 0; i < used; i++) {
    levelCount[depth[i]]++;
    deepest = std::max<unsigned>(deepest, depth[i]);
  }

  if (deepest > maxLength) {
    for (unsigned level = maxLength + 1; level <= deepest; level++) {
      levelCount[maxLength] += levelCount[level];
      levelCount[level] = 0;
    }
    // Kraft sum in units of the deepest allowed level.
    uint64_t space = 0;
    for (unsigned level = 1; level <= maxLength; level++) {
      space += uint64_t{levelCount[level]} << (maxLength - level);
    }
    const uint64_t full = uint64_t{1} << maxLength;
    while (space > full) {
      // Take one leaf off the limit level, and move a shorter leaf one level
      // down, where it and the removed one fit as two siblings.
      levelCount[maxLength]--;
      for (unsigned level = maxLength - 1; level > 0; level--) {
        if (levelCount[level] > 0) {
          levelCount[level]--;
          levelCount[level + 1] += 2;
          break;
        }
      }
      space--;
    }
    deepest = maxLength;
  }

  // Deal the lengths out: the least frequent members get the longest codes.
  unsigned next = 0;
  for (unsigned level = deepest; level > 0; level--) {
    for (unsigned k = 0; k < levelCount[level]; k++) {
      lengths[order[next++]] = static_cast<uint8_t>(level);
    }
  }
  assert(next == used);
  return used;
}

void BuildCanonicalCodes(const uint8_t* lengths, unsigned n, uint16_t* codes) {
  unsigned count[kLh5MaxCodeLength + 1] = {};
  for (unsigned i = 0; i < n; i++) count[lengths[i]]++;
  count[0] = 0;
  uint32_t start[kLh5MaxCodeLength + 2] = {};
  for (unsigned len = 1; len <= kLh5MaxCodeLength; len++) {
    start[len + 1] = (start[len] + count[len]) << 1;
  }
  for (unsigned i = 0; i < n; i++) {
    if (lengths[i] > 0) codes[i] = static_cast<uint16_t>(start[lengths[i]]++);
  }
}
