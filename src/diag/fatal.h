// Fatal reports: a message box, then the end of the process with exit code 1.
#pragma once

#include "winapi.h"

// "Tarvex Error: Unable to complete the installation process.  " (two blanks).
extern const char* const InstallErrorPrefix;

// A finished message, shown unchanged: it is never read as a format, so a '%'
// in a quoted path shows as itself.
[[noreturn]] void FatalError(const char* message);
// A format (wsprintfA directives) with its arguments.
[[noreturn]] void FatalErrorFormatted(const char* format, ...);
template <class First, class... Rest>
[[noreturn]] inline void FatalError(const char* format, First first, Rest... rest) {
  FatalErrorFormatted(format, first, rest...);
}

// The allocator's report: a system-modal box titled "vELMORAN Memory Error".
[[noreturn]] void FatalMemoryError(const char* callingFunction, const char* message);

// The system's text for the last error, or null; the flag place (when given)
// receives 1 with a text, else 0. The text lives until the next call.
char* EGetOSErrorMsg(int* found);
// The same for a code kept from an earlier failure.
char* EGetOSErrorText(DWORD code, int* found);

// How a fatal report ends the run: the run-time library's exit by default. A
// tool that uses the core, or a test, may set its own; it must not return.
using FatalExitFn = void (*)(int exitCode);
void SetFatalExit(FatalExitFn fn);
