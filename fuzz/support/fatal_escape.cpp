// The fuzz targets' fatal exit: a jump back to the target's entry.
#include "support/fatal_escape.h"

#include <cstring>

#include "diag/fatal.h"
#include "winapi.h"

jmp_buf fuzzFatalLanding;
char fuzzLastMessage[1024];
char fuzzLastTitle[128];

namespace {
[[noreturn]] void JumpToLanding(int) { longjmp(fuzzFatalLanding, 1); }

// A null src gives an empty string, and a longer one is cut to capacity - 1 bytes: 1024 keeps 1023
// and the terminator.
void CopyCut(char* dest, size_t capacity, const char* src) {
  size_t n = src ? std::strlen(src) : 0;
  if (n > capacity - 1) n = capacity - 1;
  if (n) std::memcpy(dest, src, n);
  dest[n] = '\0';
}

// Answers IDOK at once, so no report waits for a user; the copies stay readable after the jump.
int KeepMessage(HWND, LPCSTR text, LPCSTR title, UINT) {
  CopyCut(fuzzLastMessage, sizeof fuzzLastMessage, text);
  CopyCut(fuzzLastTitle, sizeof fuzzLastTitle, title);
  return IDOK;
}
}  // namespace

void FuzzArmFatalExit() {
  SetFatalExit(JumpToLanding);
  HostSetMessageBoxHook(KeepMessage);
}
