#include "library/plain_name.h"

namespace {

char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

bool IsDeviceName(const char* name) {
  unsigned length = 0;
  while (name[length] != '\0' && name[length] != '.') length++;
  // Windows drops trailing blanks and dots of the base: "NUL .TXT" is NUL too.
  while (length > 0 && (name[length - 1] == ' ' || name[length - 1] == '.')) length--;
  char base[5] = {};
  if (length < 3 || length > 4) return false;
  for (unsigned i = 0; i < length; i++) base[i] = Upper(name[i]);
  static const char kDevices[4][4] = {"CON", "PRN", "AUX", "NUL"};
  for (const char* device : kDevices) {
    if (length == 3 && base[0] == device[0] && base[1] == device[1] && base[2] == device[2])
      return true;
  }
  bool numbered = length == 4 && base[3] >= '1' && base[3] <= '9';
  return numbered && ((base[0] == 'C' && base[1] == 'O' && base[2] == 'M') ||
                      (base[0] == 'L' && base[1] == 'P' && base[2] == 'T'));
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
