// Message boxes and windows on the host: a box is its title and text on
// standard error, answered with OK.
#include <cstdio>

#include "winapi.h"

namespace {
HostMessageBoxHook messageBoxHook = nullptr;
}

void HostSetMessageBoxHook(HostMessageBoxHook hook) { messageBoxHook = hook; }

int HostWriteMessageBox(LPCSTR text, LPCSTR title) {
  std::fprintf(stderr, "%s\n%s\n", title ? title : "", text ? text : "");
  std::fflush(stderr);
  return IDOK;
}

int MessageBoxA(HWND owner, LPCSTR text, LPCSTR title, UINT flags) {
  if (messageBoxHook) return messageBoxHook(owner, text, title, flags);
  return HostWriteMessageBox(text, title);
}

BOOL DestroyWindow(HWND window) { return window != nullptr; }
