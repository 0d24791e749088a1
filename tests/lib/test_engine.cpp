// The test engine: put in the launcher's place by the end-to-end tests. It
// records how it was started (its command line, its working directory, its
// own path, the show state its starter asked for and the Windows version the
// system reports) and exits at once with code 0. Plain Win32 calls only, so
// the program stays small.
//
// The record goes to the file named by TARVEX_ENGINE_RECORD, written under a
// temporary name and then renamed, so a reader never sees half a record.
#include <windows.h>

namespace {
char record[8192];

void Append(const char* key, const char* value) {
  lstrcatA(record, key);
  lstrcatA(record, "=");
  lstrcatA(record, value);
  lstrcatA(record, "\n");
}
}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  char recordPath[MAX_PATH];
  DWORD n = GetEnvironmentVariableA("TARVEX_ENGINE_RECORD", recordPath, MAX_PATH - 8);
  if (n == 0 || n >= MAX_PATH - 8) return 2;

  char cwd[MAX_PATH] = "";
  GetCurrentDirectoryA(MAX_PATH, cwd);
  char module[MAX_PATH] = "";
  GetModuleFileNameA(nullptr, module, MAX_PATH);
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  GetStartupInfoA(&startup);
  char showFlag[16], show[16];
  wsprintfA(showFlag, "%d", (startup.dwFlags & STARTF_USESHOWWINDOW) ? 1 : 0);
  wsprintfA(show, "%d", startup.wShowWindow);

  // The Windows version the system reports: major.minor and the platform
  // (1 for Windows 95 and its kin, 2 for Windows NT).
  OSVERSIONINFOA version = {};
  version.dwOSVersionInfoSize = sizeof version;
  GetVersionExA(&version);
  char windows[32], platform[16];
  wsprintfA(windows, "%lu.%lu", version.dwMajorVersion, version.dwMinorVersion);
  wsprintfA(platform, "%lu", version.dwPlatformId);

  const char* commandLine = GetCommandLineA();
  if (lstrlenA(commandLine) > 4096) return 5;
  Append("cmdline", commandLine);
  Append("cwd", cwd);
  Append("module", module);
  Append("show_flag", showFlag);
  Append("show", show);
  Append("windows", windows);
  Append("platform", platform);

  char partial[MAX_PATH];
  lstrcpyA(partial, recordPath);
  lstrcatA(partial, ".part");
  HANDLE f = CreateFileA(partial, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                         nullptr);
  if (f == INVALID_HANDLE_VALUE) return 3;
  DWORD written = 0;
  WriteFile(f, record, lstrlenA(record), &written, nullptr);
  CloseHandle(f);
  if (!MoveFileExA(partial, recordPath, MOVEFILE_REPLACE_EXISTING)) return 4;
  return 0;
}
