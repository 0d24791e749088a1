// redtool scan: every library in a tree of files, wherever it lies
// (library_scan.h), with nothing written but the report.
//
// The folders named are walked in name order, symbolic links met in them
// passed over unless -L asks to follow them (a folder reached twice is
// walked once); a path named on the command line is taken as it is. Only
// regular files are read: FIFOs, devices and sockets met in a folder are
// passed over. Files are scanned on -j threads; the report keeps the walk's
// order, and memory stays bounded whatever the tree's size: the walk runs
// ahead of the report by a few files a thread at most.
//
// The report: a line for each find (path, offset, kind, member count,
// verdict, and the loader's version for an installer), faults on standard
// error, and a closing summary; with --json one object a file (JSON Lines,
// every file scanned), then the summary object. The exit status is 1 when a
// find is damaged or a file cannot be read, else 0.
#pragma once
#include <cstdio>

#include "redtool/read/read_options.h"

int ScanFiles(const ScanOptions& options, std::FILE* out);
