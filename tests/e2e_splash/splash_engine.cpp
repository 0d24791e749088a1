// An engine for the splash tests, put in the launcher's place: it looks for
// the splash window ("Static" class, text "intro") at the moment it starts,
// writes what it found to the file named by TARVEX_ENGINE_RECORD, and exits.
// The loader closes the splash before it starts the engine, so the window must
// be gone by then.
#include <windows.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  char path[MAX_PATH];
  DWORD n = GetEnvironmentVariableA("TARVEX_ENGINE_RECORD", path, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return 2;
  HWND splash = FindWindowA("Static", "intro");
  const char* line = splash != nullptr && IsWindowVisible(splash) ? "splash=present\n"
                                                                  : "splash=absent\n";
  HANDLE file = CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 3;
  DWORD written;
  WriteFile(file, line, lstrlenA(line), &written, nullptr);
  CloseHandle(file);
  return 0;
}
