// How the reading commands open their FILE. The reader reads at offsets (the
// library is found from the end, members are decoded on several threads), so
// a stream that cannot seek, such as a pipe, a terminal or /dev/stdin of a
// pipe, is first copied whole into a temporary file, the spool, and read
// from there. A regular file, also one redirected into standard input, is
// read in place.
//
// The spool has no name: it is made with O_TMPFILE in $TMPDIR (or /tmp), so
// that nothing is left behind however the run ends. Where the file system
// cannot make unnamed files, it is made under a fresh name and removed at
// once; interrupt_cleanup.h covers the moment in between.
#pragma once
#include <cstdint>
#include <string>

struct InputFile {
  int fd;            // open for reading at any offset; the caller closes it
  std::string name;  // for messages: the path as a terminal shows it, or "standard input" for "-"
  bool spooled;      // read from a spool, not from the file itself
};

// Opens path ("-": standard input). A stream is spooled until it ends or
// holds more than `most` bytes (the reader then refuses the size it sees).
// Throws RedtoolError naming the input; standard input that is a terminal is
// refused as a usage fault.
InputFile OpenInput(const std::string& path, uint64_t most);

// A new spool in folder dir, open for reading and writing: unnamed when
// unnamedFirst and the file system allows it, else named and removed at once.
// -1 with errno set when neither can be made.
int CreateSpool(const std::string& dir, bool unnamedFirst);

// The folder spools are made in: $TMPDIR when set, else /tmp.
std::string SpoolFolder();
