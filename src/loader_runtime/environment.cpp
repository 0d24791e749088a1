// getenv for the loader: the value of an environment variable in a buffer of
// our own, null when the variable is not set.
#include "winapi.h"

namespace {
// A value of the environment has at most 32767 characters.
char value[32768];

// The value in an entry "NAME=VALUE" of the environment block when its name
// is name (compared without regard to case), else null.
const char* ValueIfNamed(const char* entry, const char* name) {
  for (; *name != '\0'; ++entry, ++name) {
    char a = *entry, b = *name;
    if (a >= 'a' && a <= 'z') a = static_cast<char>(a - 'a' + 'A');
    if (b >= 'a' && b <= 'z') b = static_cast<char>(b - 'a' + 'A');
    if (a != b) return nullptr;
  }
  return *entry == '=' ? entry + 1 : nullptr;
}

// Copies the variable's value from the environment block into value; false
// when the block does not hold the variable.
bool CopyFromEnvironmentBlock(const char* name) {
  char* block = GetEnvironmentStringsA();
  if (block == nullptr) return false;
  const char* found = nullptr;
  for (const char* entry = block; *entry != '\0' && found == nullptr;) {
    found = ValueIfNamed(entry, name);
    while (*entry != '\0') ++entry;
    ++entry;
  }
  if (found != nullptr) {
    unsigned n = 0;
    for (; found[n] != '\0' && n < sizeof value - 1; ++n) value[n] = found[n];
    value[n] = '\0';
  }
  FreeEnvironmentStringsA(block);
  return found != nullptr;
}
}  // namespace

extern "C" char* getenv(const char* name) {
  if (name == nullptr || *name == '\0') return nullptr;
  DWORD length = GetEnvironmentVariableA(name, value, sizeof value);
  if (length > 0 && length < sizeof value) return value;
  // The answer 0 is given both for a variable that is not set and for one set
  // to an empty value; and a system may use less of the buffer than offered
  // (Wine takes at most 32767 bytes of it, too few for the longest value).
  // The environment block tells both.
  return CopyFromEnvironmentBlock(name) ? value : nullptr;
}
