// The file calls that report nothing: each gives its result back and leaves
// the telling to its caller. The checked operations of fileio.h are built on
// them; the library layer uses them directly, so that it can return a fault
// instead of ending the run.
#pragma once
#include <cstdint>

#include "winapi.h"

// Origins of a move.
constexpr int kSeekBegin = 0, kSeekCurrent = 1, kSeekEnd = 2;
constexpr uint32_t kSeekFailed = 0xFFFFFFFFu;

// Reads count bytes; true only when all of them came. *countRead (when given)
// gets the count actually read in either case.
bool ReadFH(uint32_t* countRead, HANDLE file, void* buffer, uint32_t count);
// Writes count bytes; true when the system took the write (*countWritten,
// when given, then gets the count it wrote).
bool WriteFH(uint32_t* countWritten, HANDLE file, const void* buffer, uint32_t count);
// The new position, or kSeekFailed (the system's error code is then the last
// error). The distance is unsigned: relative moves go forward only; a move
// that would pass 4 GiB fails.
uint32_t SeekFH(HANDLE file, uint32_t distance, int origin);
// An absolute move that must land where it was sent (origins other than 1
// and 2 count as 0); true when it did. *newPosition (when given) gets the
// position reached, kSeekFailed when the system refused.
bool SeekFHTo(uint32_t* newPosition, HANDLE file, uint32_t distance, int origin);

// Free bytes of a drive, held within 2147483647; 1 when the query fails (the
// place then keeps what it held).
int GetDriveFreeBytes(uint32_t* freeBytes, char driveLetter);
// The same for the volume whose root directory is root: "C:\", or a share's
// "\\server\share\" (see fileio/volume_root.h).
int GetRootFreeBytes(uint32_t* freeBytes, const char* root);

// The figures of the last GetDiskFreeSpaceA call.
struct DriveFigures {
  DWORD sectorsPerCluster;
  DWORD bytesPerSector;
  DWORD freeClusters;
  DWORD totalClusters;
};
extern DriveFigures lastDriveFigures;
