// The pre-extraction scan: one walk over the library's records before a single
// byte is written, so that a damaged library or a drive without room is
// refused up front instead of halfway through the extraction. It reads 41
// bytes per member and moves over the data without reading it.
#include "library/scan.h"

#include "diag/fatal.h"
#include "diag/process_values.h"
#include "format/count_text.h"
#include "fileio/fileio.h"
#include "fileio/volume_root.h"
#include "library/records.h"

namespace {
constexpr uint32_t kMaxBytesNeeded = 0xFFFFFFFFu;

// Sizes are 32-bit: a sum that would wrap is held at the maximum, which no
// drive's free figure reaches, so it is refused instead of passing as small.
uint32_t AddHeld(uint32_t sum, uint32_t size) {
  return size > kMaxBytesNeeded - sum ? kMaxBytesNeeded : sum + size;
}
}  // namespace

void appload(HANDLE file, const char* path, uint32_t libraryStart, int32_t expectedCount,
             const char* tempDir) {
  ComposeFileMessage("%sError seeking within input file \"%s\".", InstallErrorPrefix, path);
  ESeekFHVerify(nullptr, file, libraryStart, kSeekBegin, path, fileMessage);

  int32_t membersFound = 0;
  uint32_t bytesNeeded = 0;
  if (expectedCount > 0) {
    MemberHeader header = {};
    while (membersFound < expectedCount) {
      int result = ReadMemberHeader(file, &header, nullptr);
      if (result != kRecordRead) {
        // Without a count the end of the file (or a record whose check value
        // fails, which reads the same) ends the library. Bytes that do not
        // begin a record are damage, with or without a count.
        if (expectedCount == kNoMemberCount && result == kRecordEnd) break;
        FatalError(
            "%sThe file \"%s\" appears to be corrupted.\n\nExpected %lu files.  Only found %lu "
            "files.",
            InstallErrorPrefix, path, static_cast<uint32_t>(expectedCount),
            static_cast<uint32_t>(membersFound));
      }
      bytesNeeded = AddHeld(bytesNeeded, header.expandedSize);
      ++membersFound;
      ComposeFileMessage("%sError skipping data within input file \"%s\".", InstallErrorPrefix,
                         path);
      ESeekFHVerify(nullptr, file, header.storedSize, kSeekCurrent, path, fileMessage);
    }
  }

  uint32_t freeBytes = 0;
  // A share (or a path in the system's "\\?\" form) is asked by its root and
  // named by it in the message.
  char root[kPathCapacity];
  if (VolumeRootOf(tempDir, root, sizeof root) == VolumeKind::kUncRoot) {
    GetRootFreeBytes(&freeBytes, root);
    if (freeBytes <= bytesNeeded) {
      FatalError(
          "%sThe TEMP directory's volume \"%s\" only has %luK bytes free.  At least %luK bytes "
          "are needed.",
          InstallErrorPrefix, root, freeBytes / 1024, bytesNeeded / 1024);
    }
    return;
  }
  // Else the TEMP path's first character names the drive; a path that does
  // not begin with a drive letter fails the query and leaves 0 free bytes.
  char driveLetter = tempDir ? tempDir[0] : '\0';
  char upper = (driveLetter >= 'a' && driveLetter <= 'z')
                   ? static_cast<char>(driveLetter - 'a' + 'A')
                   : driveLetter;
  GetDriveFreeBytes(&freeBytes, upper);
  if (freeBytes <= bytesNeeded) {
    FatalError("%sDrive %c: only has %luK bytes free.  At least %luK bytes are needed.",
               InstallErrorPrefix, static_cast<int>(driveLetter), freeBytes / 1024,
               bytesNeeded / 1024);
  }
}
