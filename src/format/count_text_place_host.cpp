// Finding the count text in a loader's or an installer's data (see
// count_text_place_host.h).
#include "format/count_text_place_host.h"

#include <algorithm>
#include <cstring>

namespace {
// A character a count text may hold: printable, or white space.
bool IsTextCharacter(uint8_t c) { return (c >= ' ' && c <= '~') || (c >= '\t' && c <= '\r'); }

// Calls found(offset) for every place in the ranges where kCountTextChars
// text characters stand before a NUL and begin no later than a character
// that is not text (a longer text ending in such a run is no count text).
template <typename Found>
void ForEachTextBeforeNul(const uint8_t* file, const std::vector<FileRange>& ranges, Found found) {
  for (const FileRange& r : ranges) {
    const uint8_t* const begin = file + r.begin;
    const uint8_t* const end = file + r.end;
    // From each NUL backwards: padding and other data fail at once.
    for (const uint8_t* nul = begin + std::min<uint64_t>(kCountTextChars, r.end - r.begin);
         nul < end;) {
      nul = static_cast<const uint8_t*>(std::memchr(nul, 0, static_cast<size_t>(end - nul)));
      if (nul == nullptr) break;
      const uint8_t* text = nul - kCountTextChars;
      bool ok = true;
      for (unsigned k = kCountTextChars; k > 0 && ok; --k) ok = IsTextCharacter(text[k - 1]);
      if (ok && (text == begin || !IsTextCharacter(text[-1]))) found(static_cast<uint64_t>(text - file));
      ++nul;
    }
  }
}
}  // namespace

std::vector<FileRange> LoaderDataRanges(const uint8_t* file, size_t size) {
  std::vector<FileRange> ranges;
  const PeBytes bytes = {file, 0, static_cast<uint32_t>(std::min<size_t>(size, UINT32_MAX)),
                         static_cast<uint32_t>(std::min<size_t>(size, UINT32_MAX))};
  PeHeaders headers;
  if (ReadPeImage(bytes, &headers) != PeFault::kNone) return ranges;
  PeSection s;
  for (uint32_t i = 0; ReadPeSection(bytes, headers, i, &s); ++i) {
    const uint32_t wanted = kPeSectionInitialisedData | kPeSectionWritable;
    if ((s.characteristics & wanted) != wanted || s.rawSize == 0) continue;
    const uint64_t begin = std::min<uint64_t>(s.rawAt, bytes.count);
    const uint64_t end = std::min<uint64_t>(uint64_t{s.rawAt} + s.rawSize, bytes.count);
    if (begin < end) ranges.push_back({begin, end});
  }
  std::sort(ranges.begin(), ranges.end(),
            [](const FileRange& a, const FileRange& b) { return a.begin < b.begin; });
  std::vector<FileRange> merged;
  for (const FileRange& r : ranges) {
    if (!merged.empty() && r.begin <= merged.back().end) {
      merged.back().end = std::max(merged.back().end, r.end);
    } else {
      merged.push_back(r);
    }
  }
  return merged;
}

std::vector<uint64_t> FindCountTextAsBuilt(const uint8_t* file, size_t size) {
  std::vector<uint64_t> found;
  ForEachTextBeforeNul(file, LoaderDataRanges(file, size), [&](uint64_t at) {
    if (std::memcmp(file + at, kCountTextAsBuilt, kCountTextBytes) == 0) found.push_back(at);
  });
  return found;
}

CountTextSlot FindCountTextSlot(const uint8_t* file, size_t size) {
  CountTextSlot slot = {};
  ForEachTextBeforeNul(file, LoaderDataRanges(file, size), [&](uint64_t at) {
    const char* text = reinterpret_cast<const char*>(file + at);
    if (!CountTextHoldsNumber(text)) return;
    if (++slot.places == 1) {
      slot.offset = at;
      slot.text.assign(text, kCountTextChars);
      slot.value = ConvertCountText(text);
    }
  });
  if (slot.places != 1) return CountTextSlot{slot.places, 0, "", 0, false};
  slot.given = slot.value != kNoMemberCount;
  return slot;
}
