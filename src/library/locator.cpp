// Finding the library inside an executable.
//
// The library has no header and the executable's own headers are not read:
// the file is searched front to back for the record signature "RR", and each
// hit counts only when a valid member record starts there. The executable's
// code and data may hold the two letters anywhere, and a library whose first
// member is "k.exe" is not the one we want, so the locating loop tests each
// hit and searches on after the ones it rejects.
#include "library/locator.h"

#include <cstring>

#include "diag/fatal.h"
#include "diag/memory.h"
#include "diag/process_values.h"
#include "fileio/fileio.h"
#include "format/member_roles.h"
#include "library/records.h"

namespace {
constexpr uint32_t kFindBufferMinimum = 512;
constexpr uint32_t kFindBufferMaximum = 30720;
constexpr uint8_t kSignatureLetter = 'R';  // the signature is this letter twice


// Moves to an absolute position; a move that fails or lands elsewhere is fatal
// with the bare prefix.
void MoveTo(HANDLE file, uint32_t position, const char* path) {
  ESeekFHVerify(nullptr, file, position, kSeekBegin, path, InstallErrorPrefix);
}

// execute_find with the path that its move messages name.
int FindSignature(HANDLE file, uint32_t limit, uint32_t* position, const char* path) {
  uint8_t* buffer = nullptr;
  uint32_t bufferSize = 0;
  EMemCallocBestSize(&buffer, kFindBufferMinimum, kFindBufferMaximum, &bufferSize, "FIND");

  uint32_t reached = 0;
  ESeekFHVerify(&reached, file, 0, kSeekCurrent, path, InstallErrorPrefix);
  *position = reached;

  // A chunk that ends in a lone "R" leaves it pending: the next chunk's first
  // byte completes it or not.
  bool pending = false;
  uint32_t pendingPosition = 0;

  while (reached < limit) {
    uint32_t chunk = limit - reached;
    if (chunk > bufferSize) chunk = bufferSize;
    uint32_t got = 0;
    if (EReadFH(&got, file, buffer, chunk, nullptr) != 0) {
      FatalError(
          "%sCannot read when searching for .RED data.  Attempted to read %lu bytes.  "
          "Actually read %lu bytes.  Total bytes read: %lu.",
          InstallErrorPrefix, chunk, got, reached + got);
    }
    reached += chunk;

    if (pending) {
      pending = false;
      if (chunk >= 2 && buffer[0] == kSignatureLetter) {
        EMemFree(&buffer);
        ESeekFHVerify(nullptr, file, pendingPosition, kSeekBegin, path, "execute_find");
        *position = pendingPosition;
        return 0;
      }
      // Read again from the pending letter; the next chunk begins with it.
      MoveTo(file, pendingPosition, path);
      reached = pendingPosition;
      continue;
    }

    const uint8_t* at = buffer;
    const uint8_t* end = buffer + chunk;
    while ((at = static_cast<const uint8_t*>(std::memchr(at, kSignatureLetter, end - at)))) {
      if (at + 1 == end) {
        pending = true;
        pendingPosition = reached - 1;
        break;
      }
      if (at[1] == kSignatureLetter) {
        EMemFree(&buffer);
        // The file stands after the chunk; the hit lies back from there.
        uint32_t current = 0;
        ESeekFHVerify(&current, file, 0, kSeekCurrent, path, "execute_find");
        uint32_t found = current - static_cast<uint32_t>(end - at);
        ESeekFHVerify(nullptr, file, found, kSeekBegin, path, "execute_find");
        *position = found;
        return 0;
      }
      ++at;
    }
  }
  // A lone "R" as the last byte before the limit is no match.
  EMemFree(&buffer);
  return 1;
}
}  // namespace

// A direct search is a search of the running executable.
int execute_find(HANDLE file, uint32_t limit, uint32_t* position) {
  return FindSignature(file, limit, position, ownPath);
}

uint32_t LocateLibrary(HANDLE file, uint32_t fileSize, const char* path) {
  uint32_t searchStart = 0;
  for (;;) {
    MoveTo(file, searchStart, path);
    uint32_t hit = 0;
    if (FindSignature(file, fileSize, &hit, path) != 0) {
      FatalError("%sError reading input file \"%s\".  Unable to find any files to self-extract.",
                 InstallErrorPrefix, path);
    }
    // A stray pair of letters: search on from the next byte.
    MoveTo(file, hit + 2, path);
    if (TestLibraryHeader(file) != 0) {
      searchStart = hit + 1;
      continue;
    }
    MoveTo(file, hit, path);
    MemberHeader header = {};
    if (ReadMemberHeader(file, &header, nullptr) == kRecordRead && PassesOverLibrary(header.name)) {
      // Pass over this library. The next search starts storedSize bytes on
      // from the record, or one byte on when that would not move forward or
      // would not fit in 32 bits, so the same record is never found again.
      uint32_t next = hit + header.storedSize;
      searchStart = (header.storedSize == 0 || next < hit) ? hit + 1 : next;
      continue;
    }
    return hit;
  }
}
