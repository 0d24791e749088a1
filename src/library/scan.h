// The pre-extraction scan: every record read, the count checked, the bytes
// needed compared with the TEMP drive's free space. A refusal comes back as a
// fault (library_fault.h); path names the file in it.
#pragma once
#include <cstdint>

#include "library/library_fault.h"
#include "winapi.h"

LibraryFault appload(HANDLE file, const char* path, uint32_t libraryStart, int32_t expectedCount,
                     const char* tempDir);
