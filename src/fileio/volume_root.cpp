#include "fileio/volume_root.h"

namespace {
bool IsSeparator(char c) { return c == '\\' || c == '/'; }

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// "\\?\UNC\": a share in the system's own long form, whose root takes four
// components after the two backslashes.
bool HasLongUncPrefix(const char* path) {
  const char prefix[] = "\\\\?\\UNC\\";
  for (int i = 0; prefix[i] != '\0'; ++i) {
    if (Upper(path[i]) != prefix[i]) return false;
  }
  return true;
}

// Copies path's first length characters and a backslash into root, when they
// fit.
void PutRoot(const char* path, uint32_t length, char* root, uint32_t capacity) {
  if (root == nullptr || capacity == 0) return;
  if (length + 2 > capacity) {
    root[0] = '\0';
    return;
  }
  for (uint32_t i = 0; i < length; ++i) root[i] = path[i];
  root[length] = '\\';
  root[length + 1] = '\0';
}
}  // namespace

VolumeKind VolumeRootOf(const char* path, char* root, uint32_t capacity) {
  if (root != nullptr && capacity > 0) root[0] = '\0';
  if (path == nullptr || path[0] == '\0') return VolumeKind::kNone;
  if (path[1] == ':') {
    PutRoot(path, 2, root, capacity);
    return VolumeKind::kDriveLetter;
  }
  if (!IsSeparator(path[0]) || !IsSeparator(path[1])) return VolumeKind::kNone;

  const int components = HasLongUncPrefix(path) ? 4 : 2;
  uint32_t at = 2;
  for (int i = 0; i < components; ++i) {
    const uint32_t start = at;
    while (path[at] != '\0' && !IsSeparator(path[at])) ++at;
    if (at == start) return VolumeKind::kNone;  // an empty server or share
    const bool last = i == components - 1;
    if (!last && path[at] == '\0') return VolumeKind::kNone;  // "\\server" alone
    if (!last) ++at;
  }
  // The root is the components without the separator after them, which may
  // be a slash: it ends in a backslash, as the free-space query asks.
  PutRoot(path, at, root, capacity);
  return VolumeKind::kUncRoot;
}
