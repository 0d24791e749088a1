// What list, test, extract and scan were asked to do: the command line's words for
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
  bool verbose = false;    // -v: the four values each record carries, aux1 to aux4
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

struct ScanOptions {
  std::vector<std::string> paths;  // files and folders; "-" (standard input) at most once
  bool json = false;               // JSON Lines: an object a file, the summary last
  bool followLinks = false;        // -L: follow symbolic links met in folders
  std::optional<unsigned> jobs;    // -j N; nullopt when not given
  bool quiet = false;              // only the finds, faults and warnings
};

// What extract does with a file that already has a member's name.
enum class ExistingFiles { kStop, kOverwrite, kKeep };

// What extract does with members that share a name: as the loader leaves
// them (the later one in the file, the earlier ones passed over), or each
// written, the earlier ones under a name of their own.
enum class Collisions { kAsLoader, kRename };

// The zone a member's MS-DOS date and time is read in when extract sets its
// file's time: the packing machine's local time (the MS-DOS convention), or
// UTC (as builds with SOURCE_DATE_EPOCH write them).
enum class MemberTimes { kLocal, kUtc };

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
  MemberTimes times = MemberTimes::kLocal;        // -T local|utc
  Collisions collisions = Collisions::kAsLoader;  // --collisions loader|rename
  std::vector<std::string> names;  // members or patterns to extract; empty: all
};
