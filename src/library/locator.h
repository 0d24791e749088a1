// Finding the library inside an executable: the next "RR" signature, and the
// locating loop that tests each hit and passes over "k.exe" libraries.
// Neither reports: a fault comes back as a value (library_fault.h).
#pragma once
#include <cstdint>

#include "library/library_fault.h"
#include "winapi.h"

// The search reads the file in chunks into a buffer the caller owns; the
// loader takes the largest that memory allows between these sizes.
constexpr uint32_t kFindBufferMinimum = 512;
constexpr uint32_t kFindBufferMaximum = 30720;
struct SearchBuffer {
  uint8_t* bytes;
  uint32_t size;  // at least 2
};

// Results of execute_find.
constexpr int kSignatureFound = 0;  // *position is the first "R"; the file stands there
constexpr int kNoSignature = 1;     // none before the limit; *position is the start position
constexpr int kSearchFault = 2;     // a read or a move failed: *fault says which

// Searches from the file's current position up to limit; path names the file
// in a fault.
int execute_find(HANDLE file, uint32_t limit, uint32_t* position, SearchBuffer buffer,
                 const char* path, LibraryFault* fault);

// The locating loop over the whole file (limit = its size); path names the
// file in a fault. On success *libraryStart is the position of the library's
// first record; a file without one gives kNoLibrary.
LibraryFault LocateLibrary(HANDLE file, uint32_t fileSize, const char* path, SearchBuffer buffer,
                           uint32_t* libraryStart);
