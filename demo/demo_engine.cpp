// The demo engine, packed as the launcher member "V32.EXE" of the demo
// installer. It opens a window that shows the command line it received and
// the files it finds in its own directory (the TEMP directory the loader
// extracted into), so a user can see what the loader did.
//
// When TARVEX_DEMO_REPORT names a file, the same text is written there once
// the window is up, and the engine closes itself when a file of that name with
// ".close" appended appears, leaving one with ".closed" appended behind it
// (scripts/demo uses all three); otherwise it stays until its window is closed.
#include <windows.h>

#include <string>

namespace {
const char kClassName[] = "TarvexDemoEngine";
constexpr UINT_PTR kCloseTimer = 1;
std::string reportPath;
std::string shownText;

std::string OwnDirectory() {
  char module[MAX_PATH] = "";
  GetModuleFileNameA(nullptr, module, MAX_PATH);
  std::string dir = module;
  size_t slash = dir.find_last_of("\\/");
  return slash == std::string::npos ? std::string(".\\") : dir.substr(0, slash + 1);
}

std::string DescribeRun() {
  std::string text = "Command line received:\r\n    ";
  text += GetCommandLineA();
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  GetStartupInfoA(&startup);
  char show[64];
  wsprintfA(show, "%d%s", startup.wShowWindow,
            (startup.dwFlags & STARTF_USESHOWWINDOW) && startup.wShowWindow == SW_SHOWMAXIMIZED
                ? " (maximised)"
                : "");
  text += "\r\n\r\nShow state asked for: ";
  text += show;
  std::string dir = OwnDirectory();
  text += "\r\n\r\nFiles in " + dir + ":\r\n";
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA((dir + "*").c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
      char line[MAX_PATH + 64];
      wsprintfA(line, "    %-14s %10lu bytes\r\n", found.cFileName, found.nFileSizeLow);
      text += line;
    } while (FindNextFileA(search, &found));
    FindClose(search);
  }
  return text;
}

void WriteReport() {
  if (reportPath.empty()) return;
  HANDLE f = CreateFileA(reportPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(f, shownText.data(), static_cast<DWORD>(shownText.size()), &written, nullptr);
  CloseHandle(f);
}

LRESULT CALLBACK DemoWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE: {
      HWND edit = CreateWindowExA(WS_EX_CLIENTEDGE, "EDIT", shownText.c_str(),
                                  WS_CHILD | WS_VISIBLE | WS_VSCROLL | ES_MULTILINE |
                                      ES_READONLY | ES_AUTOVSCROLL,
                                  0, 0, 0, 0, window, reinterpret_cast<HMENU>(1), nullptr,
                                  nullptr);
      SendMessageA(edit, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(ANSI_FIXED_FONT)),
                   TRUE);
      return 0;
    }
    case WM_SIZE:
      MoveWindow(GetDlgItem(window, 1), 8, 8, LOWORD(lParam) - 16, HIWORD(lParam) - 16, TRUE);
      return 0;
    case WM_TIMER:
      if (GetFileAttributesA((reportPath + ".close").c_str()) != INVALID_FILE_ATTRIBUTES)
        DestroyWindow(window);
      return 0;
    case WM_DESTROY:
      // Tells scripts/demo that the window is gone.
      if (!reportPath.empty()) {
        HANDLE mark = CreateFileA((reportPath + ".closed").c_str(), GENERIC_WRITE, 0, nullptr,
                                  CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (mark != INVALID_HANDLE_VALUE) CloseHandle(mark);
      }
      PostQuitMessage(0);
      return 0;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}
}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int show) {
  char path[MAX_PATH];
  DWORD n = GetEnvironmentVariableA("TARVEX_DEMO_REPORT", path, MAX_PATH);
  if (n > 0 && n < MAX_PATH) reportPath = path;
  shownText = DescribeRun();

  WNDCLASSA wc = {};
  wc.lpfnWndProc = DemoWndProc;
  wc.hInstance = instance;
  wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  wc.hIcon = LoadIconA(nullptr, IDI_APPLICATION);
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  wc.lpszClassName = kClassName;
  RegisterClassA(&wc);
  HWND window = CreateWindowExA(0, kClassName, "vELMORAN demo engine", WS_OVERLAPPEDWINDOW,
                                CW_USEDEFAULT, CW_USEDEFAULT, 720, 480, nullptr, nullptr, instance,
                                nullptr);
  if (!window) return 1;
  // The show state the loader asked for (maximised) comes in show.
  ShowWindow(window, show);
  UpdateWindow(window);
  WriteReport();
  if (!reportPath.empty()) SetTimer(window, kCloseTimer, 200, nullptr);

  MSG msg;
  while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
  return 0;
}
