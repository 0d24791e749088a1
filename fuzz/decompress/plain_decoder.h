// A plain decoder of the compressed stream for the fuzz target to compare
// against: bit by bit, canonical codes decoded by their lengths (no lookup
// tables, no trees), matches copied a byte at a time into a growing output.
// Slow and short, written from the format alone, so that the fast decoder's
// shortcuts (the 64-bit reader, the table entries, the word copies, the
// window arithmetic) have something independent to agree with.
//
// The end of the input follows the same rule as the real reader: the decoder
// keeps a 16-bit lookahead, so after c bits it has fetched (c + 16) / 8 bytes
// rounded up; fetching the byte at index `failAt` or beyond is a failure (the
// second request past the end), and bytes past the stream read as `pastEnd`
// (0xFF for the end marker, then nothing; or zeros once the allowance is used
// up). A plain decoder that fails says only that it failed.
#pragma once
#include <cstdint>
#include <vector>

#include "format/lh5_format.h"

// The fuzzer follows the real decoder's branches, not this one's: tracing
// every comparison of a decoder that reads bit by bit would cost most of the
// run's time and guide the search by what does not matter.
#define PLAIN_UNTRACED __attribute__((no_sanitize("coverage")))

struct PlainDecoder {
  const uint8_t* stream;
  uint64_t streamSize;
  uint64_t endMarkerAt;  // index answered 0xFF (beyond: failure), or UINT64_MAX
  uint64_t zerosFrom;    // from this index bytes are zero (the allowance ended)
  std::vector<uint8_t> out;
  uint64_t bit = 0;      // bits consumed
  bool failed = false;
  uint64_t heldAt = UINT64_MAX;  // the byte Bit() reads from, and its value
  uint32_t held = 0;

  PLAIN_UNTRACED
  int ByteAt(uint64_t k) const {
    if (k >= zerosFrom) return 0;
    if (k < streamSize) return stream[k];
    if (k == endMarkerAt) return 0xFF;
    return -1;
  }
  PLAIN_UNTRACED
  bool Fetched() {  // the lookahead rule after every consumption
    uint64_t need = (bit + 16 + 7) / 8;
    for (uint64_t k = need > 3 ? need - 3 : 0; k < need; ++k)
      if (ByteAt(k) < 0) return failed = true, false;
    return true;
  }
  // One bit, without the lookahead check: a caller that takes up to 16 bits
  // checks once after the last of them, which covers every byte the checks
  // after each bit would have (the lookahead moves by at most two bytes).
  PLAIN_UNTRACED
  uint32_t Bit() {
    if (bit / 8 != heldAt) {
      heldAt = bit / 8;
      const int b = ByteAt(heldAt);
      held = b < 0 ? 0 : static_cast<uint32_t>(b);
    }
    uint32_t v = (held >> (7 - bit % 8)) & 1;
    ++bit;
    return v;
  }
  PLAIN_UNTRACED
  uint32_t Bits(uint32_t n) {
    uint32_t v = 0;
    for (uint32_t i = 0; i < n; ++i) v = (v << 1) | Bit();
    Fetched();
    return v;
  }

  struct Code {
    std::vector<uint8_t> lengths;
    int single = -1;  // a code of one member and no bits
    uint32_t perLength[17] = {};
    std::vector<uint32_t> byLength;  // members in code order
  };
  // A complete code of lengths 1 to 16, else a failure.
  PLAIN_UNTRACED
  bool Valid(const Code& c) {
    // A single member outside the alphabet fails only when decoded.
    if (c.single >= 0) return true;
    uint64_t space = 0;
    for (uint8_t l : c.lengths)
      if (l >= 1 && l <= 16) space += 1u << (16 - l);
    if (space != 65536) return false;
    for (uint8_t l : c.lengths)
      if (l > 16) return false;
    return true;
  }
  PLAIN_UNTRACED
  bool Prepared(Code& c) {
    if (!Valid(c)) return false;
    // Members in code order: by length, then by value (a counting sort).
    uint32_t at[18] = {};
    for (uint8_t l : c.lengths)
      if (l >= 1 && l <= 16) ++c.perLength[l];
    for (uint32_t len = 1; len <= 16; ++len) at[len + 1] = at[len] + c.perLength[len];
    c.byLength.resize(at[17]);
    for (size_t s = 0; s < c.lengths.size(); ++s)
      if (c.lengths[s] >= 1 && c.lengths[s] <= 16)
        c.byLength[at[c.lengths[s]]++] = static_cast<uint32_t>(s);
    return true;
  }
  PLAIN_UNTRACED
  uint32_t Decode(const Code& c) {
    if (c.single >= 0) {
      if (c.single < static_cast<int>(c.lengths.size())) return static_cast<uint32_t>(c.single);
      failed = true;
      return 0;
    }
    uint32_t code = 0, first = 0, index = 0;
    for (uint32_t len = 1; len <= 16; ++len) {
      code = (code << 1) | Bit();
      const uint32_t count = c.perLength[len];
      if (code - first < count) {
        Fetched();
        return c.byLength[index + code - first];
      }
      index += count;
      first = (first + count) << 1;
    }
    Fetched();
    failed = true;
    return 0;
  }
  PLAIN_UNTRACED
  bool ReadAux(Code& c, uint32_t size, uint32_t countBits, uint32_t zeroRunAfter) {
    c = Code{std::vector<uint8_t>(size, 0), -1};
    uint32_t n = Bits(countBits);
    if (n == 0) {
      c.single = static_cast<int>(Bits(countBits));
      return Prepared(c);
    }
    if (n > size) return false;
    for (uint32_t i = 0; i < n;) {
      uint32_t len = Bits(3);
      if (len == 7) {
        uint32_t ones = 0;
        while (ones < 13 && Bits(1) == 1) ++ones;
        if (ones == 13) Bits(1);
        len += ones;
      }
      c.lengths[i++] = static_cast<uint8_t>(len);
      if (i == zeroRunAfter)
        for (uint32_t z = Bits(2); z > 0 && i < size; --z) c.lengths[i++] = 0;
    }
    return Prepared(c);
  }
  PLAIN_UNTRACED
  bool ReadSymbols(Code& c, const Code& lengthCode) {
    c = Code{std::vector<uint8_t>(kLh5Symbols, 0), -1};
    uint32_t m = Bits(9);
    if (m == 0) {
      c.single = static_cast<int>(Bits(9));
      return Prepared(c);
    }
    if (m > kLh5Symbols) return false;
    for (uint32_t i = 0; i < m && !failed;) {
      uint32_t t = Decode(lengthCode);
      uint32_t zeros = t == 0 ? 1 : t == 1 ? Bits(4) + 3 : t == 2 ? Bits(9) + 20 : 0;
      if (t >= 3) {
        c.lengths[i++] = static_cast<uint8_t>(t - 2);
      } else {
        if (i + zeros > kLh5Symbols) return false;
        i += zeros;
      }
    }
    return !failed && Prepared(c);
  }

  // Decodes `size` bytes after `history` (the window's earlier bytes, of
  // which the last 8192 count); false on any failure.
  PLAIN_UNTRACED
  bool Run(uint32_t size, const std::vector<uint8_t>& history) {
    // Nothing to produce: the decoder does not start, and fetches nothing.
    if (size == 0) {
      out.clear();
      return true;
    }
    // The history, then room for the output: bytes are put at `end`.
    out = history;
    const size_t start = out.size();
    out.resize(start + size);
    uint8_t* const bytes = out.data();
    size_t end = start;
    Fetched();
    Code lengthCode, symbols, distances;
    uint32_t left = 0;
    while (end - start < size && !failed) {
      if (left == 0) {
        left = Bits(16);
        if (!ReadAux(lengthCode, kLh5LengthCodes, 5, 3) || !ReadSymbols(symbols, lengthCode) ||
            !ReadAux(distances, kLh5DistanceClasses, 4, 0))
          return false;
      }
      --left;
      uint32_t s = Decode(symbols);
      if (s < kLh5Literals) {
        bytes[end++] = static_cast<uint8_t>(s);
        continue;
      }
      uint32_t j = Decode(distances);
      uint32_t back = (j <= 1 ? j : (1u << (j - 1)) + Bits(j - 1)) + 1;
      for (uint32_t k = s - kLh5MatchBase; k > 0 && end - start < size; --k, ++end)
        bytes[end] = bytes[end - back];
    }
    out.resize(end);
    out.erase(out.begin(), out.begin() + static_cast<ptrdiff_t>(start));
    return !failed;
  }
};
