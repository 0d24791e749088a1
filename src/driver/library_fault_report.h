// The loader's answer to a fault of the library's readers: its box, then the
// end of the run with exit code 1.
#pragma once

#include "library/library_fault.h"

[[noreturn]] void StopOnLibraryFault(const LibraryFault& fault);
