// The pre-extraction scan: every record read, the count checked, the bytes
// needed compared with the TEMP drive's free space. Refusals are fatal.
#pragma once
#include <cstdint>

#include "winapi.h"

void appload(HANDLE file, const char* path, uint32_t libraryStart, int32_t expectedCount,
             const char* tempDir);
