/*
 * Searches raw bytes for the mark and returns the text after it, going on to later marks while
 * that text fails the checks.
 */
#include "format/loader_version_host.h"

#include <algorithm>
#include <cstring>

#include "format/loader_version.h"

namespace {

// strchr would match its own terminator, so 0 is ruled out first: it has to end a version.
bool VersionCharacter(uint8_t c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
         (c != 0 && std::strchr(".+-~", c) != nullptr);
}

}  // namespace

std::string FindLoaderVersion(const uint8_t* bytes, size_t size) {
  static const char kMark[] = TARVEX_LOADER_VERSION_MARK;
  const size_t markSize = sizeof kMark - 1;
  const uint8_t* end = bytes + size;
  for (const uint8_t* at = bytes;; at++) {
    at = std::search(at, end, kMark, kMark + markSize);
    if (at == end) return "";
    const uint8_t* version = at + markSize;
    const uint8_t* most = version + std::min<size_t>(kMostLoaderVersionChars, end - version);
    const uint8_t* stop = version;
    while (stop < most && VersionCharacter(*stop)) stop++;
    // A version of 33 characters stops at the cap of 32 with no NUL there, so the search moves on.
    if (stop > version && stop < end && *stop == 0) return std::string(version, stop);
  }
}
