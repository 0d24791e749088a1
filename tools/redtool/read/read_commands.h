// redtool's reading commands. list and test take many files, each in turn:
// a file's faults go to standard error as they are met and the next file
// follows; the answer is the exit status (1 when any file was damaged,
// unreadable or held no library), and more than one file ends with a
// summary.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

#include "redtool/read/read_options.h"

// Name, expanded size, stored size, ratio, method, date and time of every
// member in aligned columns, then a total line; with --json the document of
// list_json.h, one a line (JSON Lines) for more than one file.
int ListLibrary(const ListOptions& options, std::FILE* out);
// Reads every record, checks every piece and decodes every member in full
// (on options.jobs threads, as parallel_decode.h does it), writing nothing;
// prints one line of result.
int TestLibrary(const TestOptions& options, std::FILE* out);
