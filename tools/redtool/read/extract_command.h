// redtool extract: members written into a folder, or their bytes to standard
// output, without harm to the files already there (see member_output.h).
#pragma once
#include "redtool/read/read_options.h"
#include "redtool/redtool_error.h"

// A NAME or pattern that no member matches: the run stopped before anything
// was written. Its own exit code (kExitNoMatch), so that a script can tell
// "not in this installer" from a damaged one.
struct NoMemberMatched : RedtoolError {
  using RedtoolError::RedtoolError;
};
constexpr int kExitNoMatch = 11;

// Returns the exit code: 0, or 1 when --keep-going met damage (each damaged
// member reported on standard error). Every other fault throws RedtoolError.
int ExtractLibrary(const ExtractOptions& options);
