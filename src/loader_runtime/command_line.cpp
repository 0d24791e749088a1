#include "loader_runtime/command_line.h"

namespace {
// Blanks and control characters: the bytes 1 to 0x20. DEL (0x7F) is not
// one of them: a file name may hold it, and Windows' own start-up code lets it
// through as well.
bool IsBlankOrControl(unsigned char c) { return c != '\0' && c <= ' '; }
}  // namespace

const char* CommandLineArguments(const char* commandLine) {
  if (commandLine == nullptr) return "";
  const unsigned char* at = reinterpret_cast<const unsigned char*>(commandLine);
  if (*at == '"') {
    ++at;
    while (*at != '\0' && *at != '"') ++at;
    if (*at == '"') ++at;
  } else {
    while (*at != '\0' && !IsBlankOrControl(*at)) ++at;
  }
  while (IsBlankOrControl(*at)) ++at;
  return reinterpret_cast<const char*>(at);
}
