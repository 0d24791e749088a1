// Holds a file open without sharing, as another installation's process would
// hold the synchronisation file: hold_file PATH RELEASE. Creates PATH when
// missing, then writes "held" to RELEASE.ready and waits until RELEASE exists
// (at most ten minutes, far past any test's own deadline, so that a holder
// whose test was killed does not stay) before it closes PATH and exits.
#include <windows.h>

#include <string>

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  HANDLE held = CreateFileA(argv[1], GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (held == INVALID_HANDLE_VALUE) return 3;
  std::string ready = std::string(argv[2]) + ".ready";
  HANDLE mark = CreateFileA(ready.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (mark != INVALID_HANDLE_VALUE) CloseHandle(mark);
  for (int waited = 0; waited < 6000; ++waited) {
    if (GetFileAttributesA(argv[2]) != INVALID_FILE_ATTRIBUTES) break;
    Sleep(100);
  }
  CloseHandle(held);
  return 0;
}
