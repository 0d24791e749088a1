// getenv for the loader: the value of an environment variable in a buffer of
// our own, null when the variable is not set.
#include "winapi.h"

namespace {
// A value of the environment has at most 32767 characters.
char value[32768];

bool SameNameNoCase(const char* entry, const char* name) {
  for (; *name != '\0'; ++entry, ++name) {
    char a = *entry, b = *name;
    if (a >= 'a' && a <= 'z') a = static_cast<char>(a - 'a' + 'A');
    if (b >= 'a' && b <= 'z') b = static_cast<char>(b - 'a' + 'A');
    if (a != b) return false;
  }
  return *entry == '=';
}

// GetEnvironmentVariableA answers 0 both for a variable that is not set and
// for one set to an empty value; the environment block tells them apart.
bool IsSetEmpty(const char* name) {
  char* block = GetEnvironmentStringsA();
  if (block == nullptr) return false;
  bool found = false;
  for (const char* entry = block; *entry != '\0' && !found;) {
    found = SameNameNoCase(entry, name);
    while (*entry != '\0') ++entry;
    ++entry;
  }
  FreeEnvironmentStringsA(block);
  return found;
}
}  // namespace

extern "C" char* getenv(const char* name) {
  DWORD length = GetEnvironmentVariableA(name, value, sizeof value);
  if (length >= sizeof value) return nullptr;  // longer than any value may be
  if (length == 0) {
    value[0] = '\0';
    return IsSetEmpty(name) ? value : nullptr;
  }
  return value;
}
