#include "driver/paths.h"

#include "diag/process_values.h"
#include "diag/safe.h"
#include "driver/bounded_text.h"

namespace {
bool IsSeparator(char c) { return c == '\\' || c == '/'; }
}  // namespace

void SplitPath(const char* path, char* drive, char* directory) {
  const char* rest = path;
  char letter = '\0';
  if (path[0] != '\0' && path[1] == ':') {
    letter = path[0];
    rest = path + 2;
  }
  if (drive != nullptr) {
    drive[0] = letter;
    drive[1] = '\0';
  }
  if (directory == nullptr) return;
  const char* last = nullptr;
  for (const char* p = rest; *p; ++p)
    if (IsSeparator(*p)) last = p;
  directory[0] = '\0';
  if (last == nullptr) return;
  uint32_t used = 0;
  if (!IsSeparator(rest[0])) directory[used++] = '\\';
  // The directory runs up to and including the last separator, so it always
  // ends in one; the path's 259 characters and the front backslash fit 260.
  for (const char* p = rest; p <= last && used + 1 < kPathCapacity; ++p) directory[used++] = *p;
  directory[used] = '\0';
}

bool ComposeExeDir(const char* ownPath, char* exeDir) {
  char drive[2];
  char directory[kPathCapacity];
  SplitPath(ownPath, drive, directory);

  const char* dir = directory;
  // A first backslash that stands neither at the start nor right after the
  // drive's colon makes the directory relative: drop the backslash that the
  // splitter put in front.
  const char* firstBackslash = nullptr;
  for (const char* p = ownPath; *p; ++p) {
    if (*p == '\\') {
      firstBackslash = p;
      break;
    }
  }
  if (firstBackslash != nullptr && firstBackslash != ownPath &&
      !(firstBackslash == ownPath + 2 && ownPath[1] == ':') && dir[0] != '\0') {
    ++dir;
  }
  uint32_t length = SafeStrLen(dir);
  const char* ending = (length > 0 && dir[length - 1] == '\\') ? "" : "\\";
  if (drive[0] != '\0') {
    char driveColon[3] = {drive[0], ':', '\0'};
    return JoinTexts(exeDir, kPathCapacity, {driveColon, dir, ending});
  }
  // No drive letter: the module's directory itself (the current directory
  // for a bare file name), ending in a backslash.
  return JoinTexts(exeDir, kPathCapacity, {dir[0] != '\0' ? dir : ".", ending});
}
