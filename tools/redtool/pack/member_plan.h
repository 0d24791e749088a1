// From what the command line names to the members of a library: files,
// PATH=NAME, folders and list files expanded, names converted to the
// library's character set, long names mapped to short ones, and every fault
// of every name found in one pass.
#pragma once
#include <string>
#include <vector>

#include "redtool/pack/library_writer.h"

struct MemberPlan {
  std::vector<MemberSource> sources;
  // "PATH -> NAME" for each name mapped to a short one.
  std::vector<std::string> mappings;
};

// leading: members placed first, under the names given (an installer's
// engine and splash). inputs: "PATH", "PATH=NAME", a folder (its regular
// files, in name order; a folder inside it is a fault) or "@LISTFILE" (one
// PATH[=NAME] a line; blank lines are passed over). A name taken from a file
// that is no 8.3 name is mapped to a short name when mapLongNames is set.
// Name faults, all of them, are one usage RedtoolError; a list file that cannot
// be read or a folder that cannot be listed is a RedtoolError.
MemberPlan PlanMembers(const std::vector<MemberSource>& leading,
                       const std::vector<std::string>& inputs, bool mapLongNames);
