// Message boxes and windows on the host: a box is its title and text on
// standard error, answered with OK.
#include <cstdio>

#include "winapi.h"

namespace {
thread_local HostMessageBoxFigures lastBox = {nullptr, 0};
}

HostMessageBoxFigures HostLastMessageBox() { return lastBox; }

int MessageBoxA(HWND owner, LPCSTR text, LPCSTR title, UINT flags) {
  lastBox = {owner, flags};
  std::fprintf(stderr, "%s\n%s\n", title ? title : "", text ? text : "");
  std::fflush(stderr);
  return IDOK;
}

BOOL DestroyWindow(HWND window) { return window != nullptr; }
