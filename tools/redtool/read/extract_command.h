// redtool extract: members written into a folder, or their bytes to standard
// output, without harm to the files already there (see member_output.h).
#pragma once
#include "redtool/options.h"

// Returns the exit code: 0, or 1 when --keep-going met damage (each damaged
// member reported on standard error). Every other fault throws RedtoolError.
int ExtractLibrary(const ExtractOptions& options);
