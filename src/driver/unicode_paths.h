// TEMP and the loader's own path read through the system's Unicode calls.
//
// Every text of the loader is ANSI. Read through the ANSI calls, a path with a
// character outside the ANSI code page comes back best-fitted (Ł as L, which
// names another folder, possibly another user's) or with question marks
// (which names none). Where the system has the Unicode calls, both paths are
// read as Unicode and used only in an ANSI form that names the same file: the
// path itself when it converts to ANSI and back unchanged, else its short
// (8.3) form when that does. When neither does, no ANSI text names the path
// and the caller stops the run.
//
// The calls are looked up in KERNEL32 at run time: Windows 95 lacks some of
// them and has others only as stubs that fail, and the loader's import table
// names only calls that every system has. Without them the ANSI reading
// stands, as on those systems it always has.
#pragma once
#include "winapi.h"

// The Unicode calls and the code page conversions, null where KERNEL32 lacks
// them.
struct WideCalls {
  DWORD(WINAPI* getEnvironmentVariable)(LPCWSTR name, LPWSTR value, DWORD capacity);
  DWORD(WINAPI* getModuleFileName)(HMODULE module, LPWSTR path, DWORD capacity);
  DWORD(WINAPI* getShortPathName)(LPCWSTR path, LPWSTR shortPath, DWORD capacity);
  int(WINAPI* wideToAnsi)(UINT codePage, DWORD flags, LPCWSTR text, int length, LPSTR ansi,
                          int capacity, LPCSTR defaultChar, LPBOOL usedDefault);
  int(WINAPI* ansiToWide)(UINT codePage, DWORD flags, LPCSTR text, int length, LPWSTR wide,
                          int capacity);
};

// The running system's calls.
WideCalls FindWideCalls();

enum class UnicodeReading {
  kNotAvailable,  // no working Unicode call: the ANSI reading stands
  kExact,         // the path converts to ANSI and back unchanged
  kShortForm,     // it does not, but its short form does, and is used
  kNoAnsiForm,    // neither does: no ANSI text names the path
};

// TEMP as Unicode. With kExact or kShortForm, *ansi is its ANSI form (in a
// buffer of this module's, valid until the next reading). A variable that is
// not set, or set empty, is kNotAvailable: the ANSI reading tells those two
// apart.
UnicodeReading ReadTempAsUnicode(const WideCalls& calls, const char** ansi);

// The module path of instance as Unicode, as ReadTempAsUnicode gives TEMP.
UnicodeReading ReadModulePathAsUnicode(const WideCalls& calls, HINSTANCE instance,
                                       const char** ansi);
