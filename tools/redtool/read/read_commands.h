// redtool's reading commands. Each throws RedtoolError on the first fault.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

#include "redtool/read/read_options.h"

// Name, expanded size, stored size, ratio, method, date and time of every
// member in aligned columns, then a total line.
void ListLibrary(const ListOptions& options, std::FILE* out);
// Reads every record, checks every piece and decodes every member in full
// (on options.jobs threads, as parallel_decode.h does it), writing nothing;
// prints one line of result.
void TestLibrary(const TestOptions& options, std::FILE* out);
