// Where the count text stands in a loader or an installer (host only: the
// loader reads its own text by name, never by searching).
//
// The text lies in the loader's initialised data: a section that is both
// initialised data and writable. The packaging step finds it there as built,
// "0123456789" and a NUL, exactly once. In an installer the text may hold
// whatever a packaging step wrote, so the reader takes the one place in that
// data where ten characters of text (no NUL, each printable or white space)
// are followed by a NUL and convert to a number as the loader converts them.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "format/count_text.h"
#include "format/pe_image.h"

// The writable initialised-data sections of a PE file held from its start, as
// file offsets, sorted and merged where they overlap (a crafted header may
// name the same data many times); cut to the bytes held. Empty when the bytes
// are not a PE file.
struct FileRange {
  uint64_t begin, end;
};
std::vector<FileRange> LoaderDataRanges(const uint8_t* file, size_t size);

// Offsets of every "0123456789" and NUL in those ranges: the packaging step
// writes the count over the one there should be.
std::vector<uint64_t> FindCountTextAsBuilt(const uint8_t* file, size_t size);

// The count text of an installer, as the loader will read it.
struct CountTextSlot {
  unsigned places;     // candidate places found: 1 means the text is known
  uint64_t offset;     // its file offset (when places is 1)
  std::string text;    // its ten characters
  int32_t value;       // what the loader's conversion makes of them
  bool given;          // a count is given: value is not kNoMemberCount
};
CountTextSlot FindCountTextSlot(const uint8_t* file, size_t size);
