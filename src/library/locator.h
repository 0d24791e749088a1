// Finding the library inside an executable: the next "RR" signature, and the
// locating loop that tests each hit and passes over "k.exe" libraries.
#pragma once
#include <cstdint>

#include "winapi.h"

// Searches from the file's current position up to limit. 0: found, *position
// is the first "R" and the file stands there. 1: none before the limit,
// *position is the start position.
int execute_find(HANDLE file, uint32_t limit, uint32_t* position);

// The locating loop over the whole file (limit = its size); path names the
// file in messages. Returns the position of the library's first record; when
// there is none, the run ends with the "Unable to find any files" message.
uint32_t LocateLibrary(HANDLE file, uint32_t fileSize, const char* path);
