// An engine for the splash tests, put in the launcher's place: it looks for
// the splash window ("Static" class, text "intro") of the process that started
// it, at the moment it starts, writes what it found to the file named by
// TARVEX_ENGINE_RECORD (under a temporary name, then renamed, so that a
// reader never sees half a record), and exits. The loader closes the splash before it
// starts the engine, so the window must be gone by then. Only the starter's
// windows count: other tests' loaders may show splashes of their own at the
// same time.
#include <windows.h>
#include <tlhelp32.h>

namespace {

DWORD ParentProcessId() {
  DWORD self = GetCurrentProcessId(), parent = 0;
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return 0;
  PROCESSENTRY32 entry = {};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32First(snapshot, &entry); more; more = Process32Next(snapshot, &entry))
    if (entry.th32ProcessID == self) parent = entry.th32ParentProcessID;
  CloseHandle(snapshot);
  return parent;
}

struct Search {
  DWORD owner;
  bool found;
};

BOOL CALLBACK LookAt(HWND window, LPARAM param) {
  auto* search = reinterpret_cast<Search*>(param);
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  char cls[16] = "", text[16] = "";
  GetClassNameA(window, cls, sizeof cls);
  GetWindowTextA(window, text, sizeof text);
  if (pid == search->owner && IsWindowVisible(window) && lstrcmpiA(cls, "Static") == 0 &&
      lstrcmpA(text, "intro") == 0)
    search->found = true;
  return TRUE;
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  char path[MAX_PATH];
  DWORD n = GetEnvironmentVariableA("TARVEX_ENGINE_RECORD", path, MAX_PATH - 8);
  if (n == 0 || n >= MAX_PATH - 8) return 2;
  Search search = {ParentProcessId(), false};
  const char* line = "splash=unknown\n";  // the starter could not be found
  if (search.owner != 0) {
    EnumWindows(LookAt, reinterpret_cast<LPARAM>(&search));
    line = search.found ? "splash=present\n" : "splash=absent\n";
  }
  char partial[MAX_PATH];
  lstrcpyA(partial, path);
  lstrcatA(partial, ".part");
  HANDLE file = CreateFileA(partial, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 3;
  DWORD written;
  WriteFile(file, line, lstrlenA(line), &written, nullptr);
  CloseHandle(file);
  if (!MoveFileExA(partial, path, MOVEFILE_REPLACE_EXISTING)) return 4;
  return 0;
}
