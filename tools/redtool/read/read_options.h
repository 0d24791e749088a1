// What list, test and extract were asked to do: the command line's words for
// the reading side, as plain records (filled by cli/command_line.cpp).
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "redtool/ansi_names.h"

struct ListOptions {
  std::vector<std::string> files;  // each in turn; "-" (standard input) at most once
  bool json = false;
  bool checksums = false;  // SHA-256 and CRC-32 of each member's expanded bytes
  unsigned codePage = kDefaultCodePage;  // the ANSI code page of the library's names
  bool quiet = false;
};

struct TestOptions {
  std::vector<std::string> files;  // each in turn; "-" (standard input) at most once
  std::optional<unsigned> jobs;  // -j N; nullopt when not given
  unsigned codePage = kDefaultCodePage;
  bool verbose = false;  // name each member checked
  bool quiet = false;    // no result line
};

// What extract does with a file that already has a member's name.
enum class ExistingFiles { kStop, kOverwrite, kKeep };

struct ExtractOptions {
  std::string file;
  std::string dir = ".";
  ExistingFiles existing = ExistingFiles::kStop;
  bool keepGoing = false;  // extract every whole member of a damaged input
  bool toStdout = false;   // -O: the selected members' bytes to standard output
  bool verbose = false;    // name each file written
  bool quiet = false;      // nothing but warnings and faults
  bool asLoader = false;   // what the loader leaves in TEMP, under the names it gives
  std::optional<unsigned> jobs;  // -j N; nullopt when not given
  unsigned codePage = kDefaultCodePage;
  std::vector<std::string> names;  // members or patterns to extract; empty: all
};
