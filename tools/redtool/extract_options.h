// What `redtool extract` and `redtool list` are asked to do: the command line
// parsed into plain records, so that the parser and the commands meet only here.
#pragma once
#include <string>
#include <vector>

// What to do when the destination already holds a file of a member's name.
enum class ExistingFiles {
  kStop,       // refuse the run before anything is written, naming the files
  kOverwrite,  // --overwrite: the member replaces the name (never the file behind it)
  kKeep,       // --keep: the existing file stays and the member is skipped
};

struct ExtractOptions {
  std::string file;                // the installer or .RED file to read
  std::vector<std::string> names;  // members to extract, compared without regard to case;
                                   // empty: every member
  std::string dir = ".";           // -d: the destination folder; only its last part is made
  ExistingFiles existing = ExistingFiles::kStop;
  bool keepGoing = false;          // --keep-going: extract what is whole, report the rest
  bool toStdout = false;           // -O, --to-stdout: the members' bytes to standard output
  bool verbose = false;            // -v: name each file written
  unsigned jobs = 0;               // -j N: members decoded side by side; 0 chooses
};

struct ListOptions {
  std::string file;
  bool json = false;  // --json: one JSON document instead of the columns
};
