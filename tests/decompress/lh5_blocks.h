// Writers of tiny compressed streams for the decoder's tests: block headers
// from code lengths, symbols and matches with their canonical codes, and the
// framing into pieces with their check values.
#pragma once
#include <cstdint>
#include <vector>

#include "format/lh5_format.h"
#include "format/pieces.h"
#include "lib/bit_writer.h"

// Canonical codes: by increasing length, then by symbol.
inline std::vector<uint32_t> CanonicalCodes(const std::vector<uint8_t>& lengths) {
  std::vector<uint32_t> codes(lengths.size());
  uint32_t code = 0;
  for (uint32_t len = 1; len <= kLh5MaxCodeLength; ++len) {
    for (size_t s = 0; s < lengths.size(); ++s)
      if (lengths[s] == len) codes[s] = code++;
    code <<= 1;
  }
  return codes;
}

// A code length field of the length-code and distance alphabets: 3 bits, and
// for 7 and more a run of 1 bits ended by a 0 bit.
inline void PutLengthField(BitWriter& w, uint32_t length) {
  if (length < kLh5LengthEscape) {
    w.Put(length, kLh5LengthFieldBits);
    return;
  }
  w.Put(kLh5LengthEscape, kLh5LengthFieldBits);
  w.PutRun(true, length - kLh5LengthEscape);
  w.Put(0, 1);
}

// The length code these writers use for symbol lengths: 13 codes of 4 bits and
// 6 of 5 bits, all 19 present.
inline std::vector<uint8_t> FixedLengthCode() {
  std::vector<uint8_t> l(kLh5LengthCodes, 4);
  for (uint32_t i = 13; i < kLh5LengthCodes; ++i) l[i] = 5;
  return l;
}

struct Block {
  uint32_t symbolCount = 0;
  std::vector<uint8_t> symbolLengths;    // kLh5Symbols entries, or empty for singleSymbol
  int singleSymbol = -1;                 // the one symbol of a code of no bits
  std::vector<uint8_t> distanceLengths;  // kLh5DistanceClasses entries, or empty for singleDistance
  int singleDistance = 0;

  std::vector<uint32_t> symbolCodes;
  std::vector<uint32_t> distanceCodes;
};

inline void PutBlockHeader(BitWriter& w, Block& b) {
  w.Put(b.symbolCount, kLh5BlockSymbolsBits);
  if (b.singleSymbol >= 0) {
    w.Put(0, kLh5LengthCodeCountBits);  // length codes: one symbol of no bits, never used
    w.Put(0, kLh5LengthCodeCountBits);
    w.Put(0, kLh5SymbolCountBits);
    w.Put(static_cast<uint32_t>(b.singleSymbol), kLh5SymbolCountBits);
  } else {
    const std::vector<uint8_t> lengthCode = FixedLengthCode();
    const std::vector<uint32_t> lengthCodes = CanonicalCodes(lengthCode);
    w.Put(kLh5LengthCodes, kLh5LengthCodeCountBits);
    for (uint32_t i = 0; i < kLh5LengthCodes; ++i) {
      PutLengthField(w, lengthCode[i]);
      if (i + 1 == kLh5ZeroRunAfter) w.Put(0, kLh5ZeroRunBits);  // no zero run
    }
    uint32_t m = 0;
    for (uint32_t i = 0; i < b.symbolLengths.size(); ++i)
      if (b.symbolLengths[i]) m = i + 1;
    w.Put(m, kLh5SymbolCountBits);
    for (uint32_t i = 0; i < m; ++i) {
      uint32_t code = b.symbolLengths[i] == 0 ? 0 : b.symbolLengths[i] + kLh5LengthCodeBase;
      w.Put(lengthCodes[code], lengthCode[code]);
    }
    b.symbolCodes = CanonicalCodes(b.symbolLengths);
  }
  if (b.distanceLengths.empty()) {
    w.Put(0, kLh5DistanceCountBits);
    w.Put(static_cast<uint32_t>(b.singleDistance), kLh5DistanceCountBits);
  } else {
    uint32_t p = 0;
    for (uint32_t i = 0; i < b.distanceLengths.size(); ++i)
      if (b.distanceLengths[i]) p = i + 1;
    w.Put(p, kLh5DistanceCountBits);
    for (uint32_t i = 0; i < p; ++i) PutLengthField(w, b.distanceLengths[i]);
    b.distanceCodes = CanonicalCodes(b.distanceLengths);
  }
}

inline void PutSymbol(BitWriter& w, const Block& b, uint32_t s) {
  if (b.singleSymbol >= 0) return;
  w.Put(b.symbolCodes[s], b.symbolLengths[s]);
}

// A match of length 3 to 256 reaching back 1 to 8192 bytes.
inline void PutMatch(BitWriter& w, const Block& b, uint32_t length, uint32_t back) {
  PutSymbol(w, b, length + kLh5MatchBase);
  const uint32_t value = back - 1;
  uint32_t j = 0;
  while ((value >> j) != 0) ++j;  // the class: the value's bit length
  if (!b.distanceLengths.empty()) w.Put(b.distanceCodes[j], b.distanceLengths[j]);
  if (j > 1) w.Put(value - (1u << (j - 1)), j - 1);
}

// Every literal with a code of 8 bits (its own value), no matches.
inline Block LiteralBlock(uint32_t symbolCount) {
  Block b;
  b.symbolCount = symbolCount;
  b.symbolLengths.assign(kLh5Symbols, 0);
  for (uint32_t i = 0; i < kLh5Literals; ++i) b.symbolLengths[i] = 8;
  return b;
}

// The end the format asks for: the decoder's 16-bit lookahead may reach one
// byte past the stream, so a whole spare byte follows the last bit.
inline std::vector<uint8_t> Finish(BitWriter w) {
  w.PadToByte();
  w.Put(0, 8);
  return w.bytes;
}

// The stream framed into pieces (format/pieces.h); an empty stream makes no
// piece at all here.
inline std::vector<uint8_t> Frame(const std::vector<uint8_t>& stream) {
  std::vector<uint8_t> out;
  for (size_t start = 0; start < stream.size(); start += kPieceStreamBytes) {
    const size_t n = stream.size() - start < kPieceStreamBytes ? stream.size() - start
                                                               : kPieceStreamBytes;
    out.insert(out.end(), stream.begin() + start, stream.begin() + start + n);
    uint8_t check[kPieceCheckBytes];
    WriteCheckValue(check, PieceCheck(stream.data() + start, static_cast<uint32_t>(n)));
    out.insert(out.end(), check, check + kPieceCheckBytes);
  }
  return out;
}
