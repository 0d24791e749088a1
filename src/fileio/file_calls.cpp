// The quiet file calls: the Win32 file services with the loader's rules for
// moves (forward only, never past 4 GiB) and free space (held within 2 GiB).
#include "fileio/file_calls.h"

DriveFigures lastDriveFigures;

namespace {
// Drive letters are ASCII letters.
char UpperDriveLetter(char letter) {
  return letter >= 'a' && letter <= 'z' ? static_cast<char>(letter - 'a' + 'A') : letter;
}
}  // namespace

bool ReadFH(uint32_t* countRead, HANDLE file, void* buffer, uint32_t count) {
  DWORD got = 0;
  BOOL ok = ReadFile(file, buffer, count, &got, nullptr);
  if (countRead) *countRead = got;
  return ok && got == count;
}

bool WriteFH(uint32_t* countWritten, HANDLE file, const void* buffer, uint32_t count) {
  DWORD put = 0;
  if (!WriteFile(file, buffer, count, &put, nullptr)) return false;
  if (countWritten) *countWritten = put;
  return true;
}

uint32_t SeekFH(HANDLE file, uint32_t distance, int origin) {
  DWORD method = origin == kSeekCurrent ? FILE_CURRENT : origin == kSeekEnd ? FILE_END : FILE_BEGIN;
  LONG high = 0;
  DWORD pos = SetFilePointer(file, static_cast<LONG>(distance), &high, method);
  // A forward move can pass 4 GiB, where the low 32 bits alone would name a
  // wrong position (a damaged size in a library can ask for that): such a
  // move has failed.
  if (pos != kSeekFailed && high != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    pos = kSeekFailed;
  }
  return pos;
}

bool SeekFHTo(uint32_t* newPosition, HANDLE file, uint32_t distance, int origin) {
  const uint32_t pos = SeekFH(file, distance, origin);
  if (newPosition) *newPosition = pos;
  const bool absolute = origin != kSeekCurrent && origin != kSeekEnd;
  return pos != kSeekFailed && !(absolute && pos != distance);
}

int GetDriveFreeBytes(uint32_t* freeBytes, char driveLetter) {
  char root[4] = {UpperDriveLetter(driveLetter), ':', '\\', '\0'};
  return GetRootFreeBytes(freeBytes, root);
}

int GetRootFreeBytes(uint32_t* freeBytes, const char* root) {
  DriveFigures f{};
  if (!GetDiskFreeSpaceA(root, &f.sectorsPerCluster, &f.bytesPerSector, &f.freeClusters,
                         &f.totalClusters))
    return 1;
  lastDriveFigures = f;
  constexpr uint32_t kMax = 2147483647u;
  uint32_t result;
  if (f.sectorsPerCluster == 0 || f.bytesPerSector == 0) {
    result = 0;  // a drive that reports no geometry has no room to offer
  } else if (f.freeClusters >= kMax / f.sectorsPerCluster) {
    result = kMax;
  } else {
    uint32_t p = f.sectorsPerCluster * f.freeClusters;
    result = p >= kMax / f.bytesPerSector ? kMax : p * f.bytesPerSector;
  }
  *freeBytes = result;
  return 0;
}
