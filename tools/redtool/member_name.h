// Member names as redtool writes and extracts them.
//
// Two rules, one built on the other. The loader's (library/plain_name.h)
// asks only what keeps it safe: the name stays in the TEMP directory and
// names a file, not a device. redtool's adds everything else Windows refuses
// to create (forbidden and control characters, a trailing dot or blank),
// because a library with such a name builds fine and then fails in front of
// the person installing; the loader, reading a library already made, meets
// those names only as a failed open, which it reports.
#pragma once
#include <string>
#include <unordered_map>
#include <unordered_set>

// Why Windows could not create a file of this name in a folder, or empty when
// it can: the loader's rule, then no character below 0x20 or 0x7F, none of
// < > : " / \ | ? *, and no trailing dot or blank.
std::string MemberNameFault(const std::string& name);

// Why Windows cannot create a file of this name at all, or empty when it can
// (perhaps under a shorter name): MemberNameFault's rules but the last, and
// a name that is nothing but dots and blanks.
std::string WindowsRefusal(const std::string& name);

// The name Windows gives the file it creates for name: trailing dots and
// blanks dropped.
std::string WindowsWrittenName(const std::string& name);

// Why a name that Windows can create is no MS-DOS 8.3 name as the library
// holds them, or empty when it is one: a base of 1 to 8 characters,
// optionally a dot and 1 to 3 more, no blank and none of + , ; = [ ].
std::string ShortNameFault(const std::string& name);

// The short names of one library: those taken, and how far each run of
// "~N" candidates is known to be taken, so that mapping n names costs time in
// proportion to n, even when they all begin alike.
class ShortNames {
 public:
  // Without regard to case, as FAT compares names.
  bool Taken(const std::string& name) const;
  void Take(const std::string& name);
  // The short name Windows would make for a long one and that no name holds
  // yet: up to six characters of the base, "~N", up to three of the
  // extension, in upper case; taken by this call. Empty when nothing of the
  // name is left to make one from.
  std::string Map(const std::string& name);

 private:
  std::unordered_set<std::string> taken_;  // folded names
  // For a base cut to the width that the number leaves and an extension:
  // the lowest N not yet known to be taken among the numbers of that width.
  std::unordered_map<std::string, unsigned> next_;
};

// The last path component of a path ("dir/FILE.TXT" gives "FILE.TXT").
std::string BaseName(const std::string& path);

// Upper case of the ASCII letters, for comparing names as FAT does.
std::string FoldCase(const std::string& name);
