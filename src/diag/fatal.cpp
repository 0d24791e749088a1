// Fatal reports. Each shows one message box owned by the hidden main window
// and ends the process; nothing here returns to its caller.
#include "diag/fatal.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "diag/process_values.h"
#include "winapi.h"

const char* const InstallErrorPrefix = "Tarvex Error: Unable to complete the installation process.  ";

namespace {
constexpr unsigned kMessageCapacity = 1000;      // FatalError's buffer
constexpr unsigned kMemoryTextCapacity = 352;    // FatalMemoryError's buffer
constexpr unsigned kOSErrorCapacity = 300;       // EGetOSErrorMsg's buffer
constexpr unsigned kFormatterLimit = 1024;       // what wvsprintfA may write

TARVEX_PER_THREAD char fatalMessage[kMessageCapacity];
TARVEX_PER_THREAD char memoryText[kMemoryTextCapacity];
TARVEX_PER_THREAD char osErrorText[kOSErrorCapacity];

FatalExitFn fatalExit = nullptr;

[[noreturn]] void EndRun() {
  if (fatalExit) fatalExit(1);
  std::exit(1);
}

// Copies at most capacity - 1 characters and terminates.
void CopyCut(char* dest, unsigned capacity, const char* src) {
  size_t n = std::strlen(src);
  if (n > capacity - 1) n = capacity - 1;
  std::memcpy(dest, src, n);
  dest[n] = '\0';
}

[[noreturn]] void ShowAndEnd() {
  MessageBoxA(mainWindow, fatalMessage, "Tarvex Error", MB_OK | MB_ICONHAND);
  // The splash window, owned by the main window, goes with it.
  DestroyWindow(mainWindow);
  EndRun();
}
}  // namespace

void SetFatalExit(FatalExitFn fn) { fatalExit = fn; }

void FatalError(const char* message) {
  CopyCut(fatalMessage, kMessageCapacity, message ? message : "");
  ShowAndEnd();
}

void FatalErrorFormatted(const char* format, ...) {
  // The formatter may write up to its own limit, which is more than the
  // message buffer holds: format aside, then cut.
  char formatted[kFormatterLimit];
  va_list args;
  va_start(args, format);
  wvsprintfA(formatted, format ? format : "", args);
  va_end(args);
  CopyCut(fatalMessage, kMessageCapacity, formatted);
  ShowAndEnd();
}

void FatalMemoryError(const char* callingFunction, const char* message) {
  const char* pieces[] = {"Fatal internal memory error: ", message, "\nCalling Function: ",
                          callingFunction};
  size_t used = 0;
  for (const char* piece : pieces) {
    for (const char* p = piece; p != nullptr && *p != '\0' && used < kMemoryTextCapacity - 1; ++p)
      memoryText[used++] = *p;
  }
  memoryText[used] = '\0';
  MessageBoxA(mainWindow, memoryText, "vELMORAN Memory Error", MB_OK | MB_ICONHAND | MB_SYSTEMMODAL);
  EndRun();
}

char* EGetOSErrorMsg(int* found) { return EGetOSErrorText(GetLastError(), found); }

char* EGetOSErrorText(DWORD code, int* found) {
  DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                           code, 0, osErrorText, kOSErrorCapacity, nullptr);
  if (n == 0) {
    if (found) *found = 0;
    return nullptr;
  }
  if (found) *found = 1;
  return osErrorText;
}
