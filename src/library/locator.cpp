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

#include "fileio/file_calls.h"
#include "format/member_roles.h"
#include "library/records.h"

namespace {
constexpr uint8_t kSignatureLetter = 'R';  // the signature is this letter twice

// Moves to an absolute position. A move that fails or lands elsewhere is a
// fault named by what it was for.
bool MoveTo(HANDLE file, uint32_t position, LibraryMove move, const char* path,
            LibraryFault* fault) {
  uint32_t reached = 0;
  if (SeekFHTo(&reached, file, position, kSeekBegin)) return true;
  *fault = {};
  fault->kind = reached == kSeekFailed ? LibraryFaultKind::kMoveRefused
                                       : LibraryFaultKind::kMoveLandedElsewhere;
  fault->osError = reached == kSeekFailed ? GetLastError() : 0;
  fault->move = move;
  fault->path = path;
  return false;
}

// Where the file stands; false (a fault) when the system cannot say.
bool PositionOf(HANDLE file, uint32_t* position, LibraryMove move, const char* path,
                LibraryFault* fault) {
  *position = SeekFH(file, 0, kSeekCurrent);
  if (*position != kSeekFailed) return true;
  *fault = {};
  fault->kind = LibraryFaultKind::kMoveRefused;
  fault->osError = GetLastError();
  fault->move = move;
  fault->path = path;
  return false;
}
}  // namespace

int execute_find(HANDLE file, uint32_t limit, uint32_t* position, SearchBuffer buffer,
                 const char* path, LibraryFault* fault) {
  uint32_t reached = 0;
  if (!PositionOf(file, &reached, LibraryMove::kLocate, path, fault)) return kSearchFault;
  *position = reached;

  // A chunk that ends in a lone "R" leaves it pending: the next chunk's first
  // byte completes it or not.
  bool pending = false;
  uint32_t pendingPosition = 0;

  while (reached < limit) {
    uint32_t chunk = limit - reached;
    if (chunk > buffer.size) chunk = buffer.size;
    uint32_t got = 0;
    if (!ReadFH(&got, file, buffer.bytes, chunk)) {
      *fault = {};
      fault->kind = LibraryFaultKind::kSearchReadFailed;
      fault->number = chunk;
      fault->count = got;
      fault->position = reached + got;
      fault->path = path;
      return kSearchFault;
    }
    reached += chunk;

    if (pending) {
      pending = false;
      if (chunk >= 2 && buffer.bytes[0] == kSignatureLetter) {
        if (!MoveTo(file, pendingPosition, LibraryMove::kFound, path, fault)) return kSearchFault;
        *position = pendingPosition;
        return kSignatureFound;
      }
      // Read again from the pending letter; the next chunk begins with it.
      if (!MoveTo(file, pendingPosition, LibraryMove::kLocate, path, fault)) return kSearchFault;
      reached = pendingPosition;
      continue;
    }

    const uint8_t* at = buffer.bytes;
    const uint8_t* end = buffer.bytes + chunk;
    while ((at = static_cast<const uint8_t*>(std::memchr(at, kSignatureLetter, end - at)))) {
      if (at + 1 == end) {
        pending = true;
        pendingPosition = reached - 1;
        break;
      }
      if (at[1] == kSignatureLetter) {
        // The file stands after the chunk; the hit lies back from there.
        uint32_t current = 0;
        if (!PositionOf(file, &current, LibraryMove::kFound, path, fault)) return kSearchFault;
        uint32_t found = current - static_cast<uint32_t>(end - at);
        if (!MoveTo(file, found, LibraryMove::kFound, path, fault)) return kSearchFault;
        *position = found;
        return kSignatureFound;
      }
      ++at;
    }
  }
  // A lone "R" as the last byte before the limit is no match.
  return kNoSignature;
}

LibraryFault LocateLibrary(HANDLE file, uint32_t fileSize, const char* path, SearchBuffer buffer,
                           uint32_t* libraryStart) {
  LibraryFault fault;
  uint32_t searchStart = 0;
  for (;;) {
    if (!MoveTo(file, searchStart, LibraryMove::kLocate, path, &fault)) return fault;
    uint32_t hit = 0;
    const int found = execute_find(file, fileSize, &hit, buffer, path, &fault);
    if (found == kSearchFault) return fault;
    if (found == kNoSignature) {
      fault = {};
      fault.kind = LibraryFaultKind::kNoLibrary;
      fault.path = path;
      return fault;
    }
    // A stray pair of letters: search on from the next byte.
    if (!MoveTo(file, hit + 2, LibraryMove::kLocate, path, &fault)) return fault;
    if (TestLibraryHeader(file) != 0) {
      searchStart = hit + 1;
      continue;
    }
    if (!MoveTo(file, hit, LibraryMove::kLocate, path, &fault)) return fault;
    MemberHeader header = {};
    const int read = ReadMemberHeader(file, &header, nullptr, &fault);
    if (read == kRecordFault) return fault;
    if (read == kRecordRead && PassesOverLibrary(header.name)) {
      // Pass over this library. The next search starts storedSize bytes on
      // from the record, or one byte on when that would not move forward or
      // would not fit in 32 bits, so the same record is never found again.
      uint32_t next = hit + header.storedSize;
      searchStart = (header.storedSize == 0 || next < hit) ? hit + 1 : next;
      continue;
    }
    *libraryStart = hit;
    return {};
  }
}
