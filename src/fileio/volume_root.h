// The volume that holds a path, named by its root directory in the form that
// GetDiskFreeSpaceA takes.
#pragma once
#include <cstdint>

enum class VolumeKind {
  kDriveLetter,  // "C:...": the drive's root is "C:\"
  kUncRoot,      // "\\server\share...", "\\?\C:...", "\\?\UNC\server\share...":
                 // the root is the path's first two components (four after
                 // "\\?\UNC\"), ending in a backslash
  kNone,         // a relative path, or one rooted on the current drive
};

// What kind of path this is, with the root of a kUncRoot path in root
// (capacity characters, terminator included) when root is given. Slashes
// count as backslashes except in the "\\?\" prefix. A kUncRoot path needs a
// server and a share (or the component after "\\?\"); false roots, such as
// "\\server" alone, are kNone.
VolumeKind VolumeRootOf(const char* path, char* root, uint32_t capacity);
