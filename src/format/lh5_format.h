// The LH5 stream format's constants: one home for the decoder, the encoder and
// the tests.
//
// A stream is a series of blocks. Each block starts with a header: the number
// of symbols it codes, then the code lengths of three canonical Huffman codes
// (the length code, which codes the symbol code's lengths; the symbol code; the
// distance code), then its symbols. A symbol below kLh5Literals is a literal
// byte; a symbol s from kLh5Literals up starts a match of s - kLh5MatchBase
// bytes, followed by its distance class c coded by the distance code and, for
// c > 1, c - 1 extra bits: the match reaches back 1 + (c < 2 ? c : 2^(c-1) +
// extra) bytes into the last kLh5WindowSize bytes of output.
#pragma once
#include <cstdint>

// ---- Window and matches ---------------------------------------------------
constexpr uint32_t kLh5WindowSize = 8192;  // how far back a match may reach
constexpr uint32_t kLh5MinMatch = 3;
constexpr uint32_t kLh5MaxMatch = 256;

// ---- Alphabets ------------------------------------------------------------
constexpr uint32_t kLh5Literals = 256;        // symbols 0-255: the bytes themselves
constexpr uint32_t kLh5MatchBase = kLh5Literals - kLh5MinMatch;  // length = symbol - base
constexpr uint32_t kLh5Symbols = kLh5MatchBase + kLh5MaxMatch + 1;  // 510: literals, lengths
constexpr uint32_t kLh5DistanceClasses = 14;  // class c: distances up to 2^c
constexpr uint32_t kLh5LengthCodes = 19;      // codes of the symbol code lengths
constexpr uint32_t kLh5MaxCodeLength = 16;    // longest code of every alphabet
static_assert(kLh5Symbols == 510 && kLh5MatchBase == 253);
static_assert(1u << (kLh5DistanceClasses - 1) == kLh5WindowSize);

// The extra bits after distance class c.
constexpr uint32_t Lh5DistanceExtraBits(uint32_t c) { return c > 1 ? c - 1 : 0; }

// ---- Block header fields (widths in bits) ---------------------------------
constexpr uint32_t kLh5BlockSymbolsBits = 16;  // symbols in the block (0: 65536)
constexpr uint32_t kLh5LengthCodeCountBits = 5;
constexpr uint32_t kLh5SymbolCountBits = 9;
constexpr uint32_t kLh5DistanceCountBits = 4;
// A count of 0 in any of the three is a code of one symbol and no bits: the
// symbol follows in a field of the same width.

// A length-code or distance length: 3 bits; kLh5LengthEscape and up continue
// with a run of 1 bits ended by a 0 bit, each 1 adding one.
constexpr uint32_t kLh5LengthFieldBits = 3;
constexpr uint32_t kLh5LengthEscape = 7;
// After the first kLh5ZeroRunAfter length-code lengths, a 2-bit field gives
// how many of the following ones are zero.
constexpr uint32_t kLh5ZeroRunAfter = 3;
constexpr uint32_t kLh5ZeroRunBits = 2;

// The symbol code's lengths, each coded by the length code: code 0 is one
// zero length; code 1 a run of 3 + (4 bits) zero lengths; code 2 a run of
// 20 + (9 bits); code k from 3 up the length k - 2.
constexpr uint32_t kLh5ShortZeroRunBits = 4;
constexpr uint32_t kLh5ShortZeroRunBase = 3;
constexpr uint32_t kLh5LongZeroRunBits = 9;
constexpr uint32_t kLh5LongZeroRunBase = 20;
constexpr uint32_t kLh5LengthCodeBase = 2;  // code = length + base
