#include "driver/unicode_paths.h"

namespace {
// A value of the environment, like a path, has at most 32767 characters; in a
// double-byte code page its ANSI form takes up to two bytes a character.
constexpr DWORD kWideCapacity = 32768;
constexpr int kAnsiCapacity = 2 * kWideCapacity;

// Scratch of one reading: the path as read, its short form, and an ANSI form
// converted back.
WCHAR readPath[kWideCapacity];
WCHAR shortPath[kWideCapacity];
WCHAR convertedBack[kWideCapacity];
// The results, one each, so that TEMP's stays while the module path is read.
char tempAnsi[kAnsiCapacity];
char modulePathAnsi[kAnsiCapacity];

template <class Call>
Call Find(HMODULE kernel, const char* name) {
  return reinterpret_cast<Call>(reinterpret_cast<void*>(GetProcAddress(kernel, name)));
}

}  // namespace

WideCalls FindWideCalls() {
  WideCalls calls = {};
  HMODULE kernel = GetModuleHandleA("KERNEL32.DLL");
  if (kernel == nullptr) return calls;
  calls.getEnvironmentVariable =
      Find<decltype(calls.getEnvironmentVariable)>(kernel, "GetEnvironmentVariableW");
  calls.getModuleFileName = Find<decltype(calls.getModuleFileName)>(kernel, "GetModuleFileNameW");
  calls.getShortPathName = Find<decltype(calls.getShortPathName)>(kernel, "GetShortPathNameW");
  calls.wideToAnsi = Find<decltype(calls.wideToAnsi)>(kernel, "WideCharToMultiByte");
  calls.ansiToWide = Find<decltype(calls.ansiToWide)>(kernel, "MultiByteToWideChar");
  return calls;
}

namespace {
bool CanConvert(const WideCalls& calls) {
  return calls.wideToAnsi != nullptr && calls.ansiToWide != nullptr;
}

bool SameText(const WCHAR* a, const WCHAR* b) {
  for (; *a != 0 && *a == *b; ++a, ++b) {
  }
  return *a == *b;
}

// Converts path into ansi and tells whether that ANSI text names exactly the
// same path: no default character put in and nothing best-fitted, which the
// conversion back shows.
bool ConvertsExactly(const WideCalls& calls, const WCHAR* path, char* ansi) {
  BOOL usedDefault = FALSE;
  int length = calls.wideToAnsi(CP_ACP, WC_NO_BEST_FIT_CHARS, path, -1, ansi, kAnsiCapacity,
                                nullptr, &usedDefault);
  if (length == 0) {
    // Systems before Windows 2000 refuse the flag, and a UTF-8 code page the
    // used-default place; the conversion back tells a best fit and a default
    // character all the same.
    usedDefault = FALSE;
    length = calls.wideToAnsi(CP_ACP, 0, path, -1, ansi, kAnsiCapacity, nullptr, nullptr);
  }
  if (length == 0 || usedDefault) return false;
  return calls.ansiToWide(CP_ACP, 0, ansi, -1, convertedBack, kWideCapacity) != 0 &&
         SameText(convertedBack, path);
}

// The ANSI form of readPath into ansi: the path itself, or else its short form.
UnicodeReading AnsiForm(const WideCalls& calls, char* ansi) {
  if (ConvertsExactly(calls, readPath, ansi)) return UnicodeReading::kExact;
  if (calls.getShortPathName != nullptr) {
    DWORD length = calls.getShortPathName(readPath, shortPath, kWideCapacity);
    if (length > 0 && length < kWideCapacity && ConvertsExactly(calls, shortPath, ansi))
      return UnicodeReading::kShortForm;
  }
  return UnicodeReading::kNoAnsiForm;
}
}  // namespace

UnicodeReading ReadTempAsUnicode(const WideCalls& calls, const char** ansi) {
  if (calls.getEnvironmentVariable == nullptr || !CanConvert(calls))
    return UnicodeReading::kNotAvailable;
  // 0 both for a variable that is not set or set empty and from a stub that
  // fails.
  DWORD length = calls.getEnvironmentVariable(L"TEMP", readPath, kWideCapacity);
  if (length == 0 || length >= kWideCapacity) return UnicodeReading::kNotAvailable;
  *ansi = tempAnsi;
  return AnsiForm(calls, tempAnsi);
}

UnicodeReading ReadModulePathAsUnicode(const WideCalls& calls, HINSTANCE instance,
                                       const char** ansi) {
  if (calls.getModuleFileName == nullptr || !CanConvert(calls))
    return UnicodeReading::kNotAvailable;
  DWORD length = calls.getModuleFileName(instance, readPath, kWideCapacity);
  // A path that fills the buffer may be cut, and older systems leave it
  // unterminated.
  if (length == 0 || length >= kWideCapacity - 1) return UnicodeReading::kNotAvailable;
  readPath[length] = 0;
  *ansi = modulePathAnsi;
  return AnsiForm(calls, modulePathAnsi);
}
