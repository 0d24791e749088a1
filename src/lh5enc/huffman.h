// Length-limited Huffman code lengths and the canonical codes of the stream.
#pragma once
#include <cstdint>

#include "format/lh5_format.h"

// Code lengths for n members (n at most 512) from their frequencies, none
// longer than maxLength; members of frequency 0 get length 0. Needs two or
// more used members: the stream writes a code of one member in its own form.
// Returns the number of used members.
unsigned BuildCodeLengths(const uint32_t* frequencies, unsigned n, unsigned maxLength,
                          uint8_t* lengths);

// Sorts order[0 .. count) (members, at most 512) by rising frequency, keeping
// the order of members of equal frequency.
void SortByFrequency(const uint32_t* frequencies, uint16_t* order, unsigned count);

// The canonical codes: shorter codes first, among equal lengths the lower
// member first; each code is the value of its length's low bits.
void BuildCanonicalCodes(const uint8_t* lengths, unsigned n, uint16_t* codes);
