// From what the command line names to the members of a library: files,
// PATH=NAME, folders and list files expanded, names converted to the
// library's character set, long names mapped to short ones, and every fault
// of every input and name found in one pass.
//
// A list file (@LIST) holds one entry a line, PATH or PATH=NAME, split at the
// last '='. Lines end in LF or CR LF; a UTF-8 byte-order mark before the first
// line is skipped; a line that is empty or only blanks and tabs, and a line
// whose first character is '#', are passed over. Anything else on a line is
// part of the entry, blanks included. A NUL byte is refused, with the line's
// number; so is an entry with nothing before its '='.
#pragma once
#include <sys/stat.h>

#include <functional>
#include <string>
#include <vector>

#include "redtool/pack/fault_list.h"
#include "redtool/pack/source_file.h"

struct MemberPlan {
  std::vector<MemberSource> sources;
  // Which sources had their names mapped to short ones, one flag a source.
  std::vector<bool> mapped;
};

// leading: members placed first, under the names given (an installer's
// engine and splash). inputs: "PATH", "PATH=NAME", a folder (its regular
// files, in name order; a folder inside it is a fault) or "@LISTFILE". A name
// taken from a file that is no 8.3 name is mapped to a short name when
// mapLongNames is set. Names are converted from the locale to the ANSI
// code page codePage. Every fault goes into faults: a folder or list file
// that cannot be read is unreadable, everything else a usage fault, and
// inputs that give no member at all are one too. written: tells this run's
// own outputs while they are written under a temporary name, which a folder
// never gives as members (null: none).
MemberPlan PlanMembers(const std::vector<MemberSource>& leading,
                       const std::vector<std::string>& inputs, bool mapLongNames,
                       unsigned codePage, FaultList* faults,
                       const std::function<bool(const struct stat&)>& written = nullptr);

// One entry of a list file: its line's number, from 1, and its text.
struct ListEntry {
  unsigned line;
  std::string text;
};
// The entries of a list file's bytes, by the grammar above; listPath names it
// in messages ("LIST:LINE: ..."). A line that holds a NUL byte is a usage
// fault and gives no entry.
std::vector<ListEntry> ListEntries(const std::string& bytes, const std::string& listPath,
                                   FaultList* faults);

// Every fault of the sources' names, one text each: a name Windows cannot
// create or that is no 8.3 name, a name used twice without regard to case.
std::vector<std::string> MemberNameFaults(const std::vector<MemberSource>& sources);
