// Every library in one file, wherever it lies: the library of an installer
// as the loader finds it, a .RED file, and a library that starts anywhere
// else (inside a disk image, an archive, a file that was joined to another),
// carved by its first record.
//
// The file is read front to back once, in chunks, for the pair "RR" that
// begins every member record; a hit counts only when a whole record starts
// there (type 1, length 41 and a check value that comes out right, so that a
// false find takes a 16-bit check matching by chance on top of three fixed
// bytes). From such a record the chain of records is followed (each one's
// data, then the next record) to where it stops, and the search goes on
// after it, so a library is one find however many members it has. A file
// without any such record is read just the once; each find is then checked
// as `redtool test` checks a library (its members decoded in full), which
// reads its members' bytes again.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "redtool/read/loader_identity.h"

struct LibraryFind {
  uint64_t offset = 0;   // of its first record
  std::string kind;      // "installer", "library" (a .RED file) or "carved"
  uint32_t members = 0;  // member records read
  std::vector<std::string> faults;  // finished messages; empty: the find is whole
  std::vector<std::string> warnings;
  std::optional<LoaderIdentity> loader;  // an installer's loader build
};

struct FileScan {
  uint64_t size = 0;
  std::vector<LibraryFind> finds;
  std::string unreadable;  // why the file cannot be read; empty: it was read
};

// Scans the file open as fd for reading at any offset (the scan takes it
// over and closes it); name names it in messages.
FileScan ScanOpenFile(int fd, const std::string& name);
