// Member names: what a library may hold, and what may be extracted.
#pragma once
#include <string>

// Why a name cannot be a member name, or empty when it can: an MS-DOS 8.3
// name (a base of 1 to 8 characters, optionally a dot and 1 to 3 more), at
// most 12 characters, none of them a path separator, a colon, a control
// character, a blank or another character the FAT file system refuses.
std::string MemberNameFault(const std::string& name);

// Why a member name read from a library is no plain file name to create in a
// folder, or empty when it is one: it must be non-empty, not "." or "..", and
// hold no path separator, colon or control character.
std::string ExtractNameFault(const std::string& name);

// The last path component of a path ("dir/FILE.TXT" gives "FILE.TXT").
std::string BaseName(const std::string& path);

// Upper case of the ASCII letters, for comparing names as FAT does.
std::string FoldCase(const std::string& name);
