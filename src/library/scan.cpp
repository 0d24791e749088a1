// The pre-extraction scan: one walk over the library's records before a single
// byte is written, so that a damaged library or a drive without room is
// refused up front instead of halfway through the extraction. It reads 41
// bytes per member and moves over the data without reading it.
#include "library/scan.h"

#include "diag/process_values.h"
#include "format/count_text.h"
#include "fileio/file_calls.h"
#include "fileio/volume_root.h"
#include "library/loader_plan.h"
#include "library/records.h"

namespace {
constexpr uint32_t kMaxBytesNeeded = 0xFFFFFFFFu;

// Sizes are 32-bit: a sum that would wrap is held at the maximum, which no
// drive's free figure reaches, so it is refused instead of passing as small.
uint32_t AddHeld(uint32_t sum, uint32_t size) {
  return size > kMaxBytesNeeded - sum ? kMaxBytesNeeded : sum + size;
}

LibraryFault MoveFault(LibraryMove move, uint32_t reached, const char* path) {
  LibraryFault fault;
  fault.kind = reached == kSeekFailed ? LibraryFaultKind::kMoveRefused
                                      : LibraryFaultKind::kMoveLandedElsewhere;
  fault.osError = reached == kSeekFailed ? GetLastError() : 0;
  fault.move = move;
  fault.path = path;
  return fault;
}

LibraryFault NoRoom(LibraryFaultKind kind, uint32_t freeBytes, uint32_t bytesNeeded) {
  LibraryFault fault;
  fault.kind = kind;
  fault.number = freeBytes;
  fault.count = bytesNeeded;
  return fault;
}
}  // namespace

LibraryFault appload(HANDLE file, const char* path, uint32_t libraryStart, int32_t expectedCount,
                     const char* tempDir) {
  uint32_t reached = 0;
  if (!SeekFHTo(&reached, file, libraryStart, kSeekBegin))
    return MoveFault(LibraryMove::kToLibraryStart, reached, path);

  int32_t membersFound = 0;
  uint32_t bytesNeeded = 0;
  if (expectedCount > 0) {
    MemberHeader header = {};
    while (membersFound < expectedCount) {
      LibraryFault fault;
      const RecordStep step =
          AfterRecordRead(ReadMemberHeader(file, &header, nullptr, &fault), expectedCount);
      if (step == RecordStep::kDamaged) return fault;
      if (step == RecordStep::kEnd) break;
      if (step == RecordStep::kCorrupted) {
        fault = {};
        fault.kind = LibraryFaultKind::kTooFewMembers;
        fault.path = path;
        fault.number = static_cast<uint32_t>(expectedCount);
        fault.count = static_cast<uint32_t>(membersFound);
        return fault;
      }
      bytesNeeded = AddHeld(bytesNeeded, header.expandedSize);
      ++membersFound;
      reached = SeekFH(file, header.storedSize, kSeekCurrent);
      if (reached == kSeekFailed) return MoveFault(LibraryMove::kOverMemberData, reached, path);
    }
  }

  uint32_t freeBytes = 0;
  // A share (or a path in the system's "\\?\" form) is asked by its root and
  // named by it in the message.
  char root[kPathCapacity];
  if (VolumeRootOf(tempDir, root, sizeof root) == VolumeKind::kUncRoot) {
    GetRootFreeBytes(&freeBytes, root);
    if (freeBytes <= bytesNeeded) {
      LibraryFault fault = NoRoom(LibraryFaultKind::kVolumeTooFull, freeBytes, bytesNeeded);
      fault.text = tempDir;
      return fault;
    }
    return {};
  }
  // Else the TEMP path's first character names the drive; a path that does
  // not begin with a drive letter fails the query and leaves 0 free bytes.
  char driveLetter = tempDir ? tempDir[0] : '\0';
  char upper = (driveLetter >= 'a' && driveLetter <= 'z')
                   ? static_cast<char>(driveLetter - 'a' + 'A')
                   : driveLetter;
  GetDriveFreeBytes(&freeBytes, upper);
  if (freeBytes <= bytesNeeded) {
    LibraryFault fault = NoRoom(LibraryFaultKind::kDriveTooFull, freeBytes, bytesNeeded);
    fault.drive = driveLetter;
    return fault;
  }
  return {};
}
