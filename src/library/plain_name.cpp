#include "library/plain_name.h"

namespace {

char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

bool IsDeviceName(const char* name) {
  unsigned length = 0;
  while (name[length] != '\0' && name[length] != '.') length++;
  // Windows drops trailing blanks and dots of the base: "NUL .TXT" is NUL too.
  while (length > 0 && (name[length - 1] == ' ' || name[length - 1] == '.')) length--;
  // CLOCK$ is a device of Windows 95 (its MS-DOS clock driver), not of NT.
  static const char* const kDevices[] = {"CON", "PRN", "AUX", "NUL", "CLOCK$"};
  for (const char* device : kDevices) {
    unsigned i = 0;
    while (i < length && device[i] != '\0' && Upper(name[i]) == device[i]) i++;
    if (i == length && device[i] == '\0') return true;
  }
  const bool numbered = length == 4 && name[3] >= '1' && name[3] <= '9';
  const char a = Upper(name[0]), b = Upper(name[1]), c = Upper(name[2]);
  return numbered && ((a == 'C' && b == 'O' && c == 'M') || (a == 'L' && b == 'P' && c == 'T'));
}

const char* PlainNameFault(const char* name) {
  if (name[0] == '\0') return "the name is empty";
  if ((name[0] == '.' && name[1] == '\0') || (name[0] == '.' && name[1] == '.' && name[2] == '\0'))
    return "the name \".\" or \"..\" is not a file name";
  for (const char* p = name; *p; ++p) {
    if (*p == '\\' || *p == '/') return "the name holds a path separator";
    if (*p == ':') return "the name holds a colon";
  }
  if (IsDeviceName(name)) return "the name is a device name, which Windows opens as the device";
  return nullptr;
}
