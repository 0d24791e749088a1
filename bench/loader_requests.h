// The decompressor requests of the loader's member loop, for the bench
// programs that run the decoder as the loader does: piece checks and the
// escape on a failed one, handles given per expand.
#pragma once
#include "decompress/decompress.h"
#include "library/records.h"
#include "winapi.h"

inline DecompressRequest LoaderRequest(uint32_t mode) {
  DecompressRequest r{};
  r.mode = mode;
  r.inputHandle = INVALID_HANDLE_VALUE;
  r.outputHandle = INVALID_HANDLE_VALUE;
  r.blockChecks = 1;
  r.escapeOnCheckFailure = 1;
  return r;
}

// The expand of a compressed member whose record was just read: its stored
// bytes, exactly, from the library's position into output.
inline DecompressRequest MemberExpand(const MemberHeader& header, HANDLE library, HANDLE output) {
  DecompressRequest expand = LoaderRequest(MODE_EXPAND);
  expand.inputHandle = library;
  expand.outputHandle = output;
  expand.compressedSize = header.storedSize;
  expand.expandedSize = header.expandedSize;
  expand.exactSize = 1;
  return expand;
}
