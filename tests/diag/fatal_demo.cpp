// Ends in one fatal report, chosen by the first word of the command line, so
// that the harness can read the box as a user would see it.
//   format       FatalError with a format and InstallErrorPrefix
//   message      FatalError with a finished message that holds "%s"
//   owned        FatalError with a hidden main window as the box's owner
//   memory       FatalMemoryError with the memory probe's texts
//   memory-null  FatalMemoryError with a null message text
//   too-large    EMemCalloc of 65535 bytes
//   double-free  EMemFree through the same place twice
//   open-missing EOpenFH of a missing file with the context "WinMain()"
//   os-text      not fatal: one box with the system's own text for a missing
//                file, then exit code 0
// and, for the harness's own checks, boxes that are not fatal reports:
//   info-box     one box with the information icon, then exit code 0
//   two-boxes    two boxes without an icon, then exit code 2
//   hang         no box, never ends
//   window-box   a visible window, then a box it owns, then exit code 0
//   echo         one box that shows the command line, the working directory
//                and the variable HARNESS_PROBE (or "<unset>"), then exit 0
#include <cstring>

#include "diag/fatal.h"
#include "diag/memory.h"
#include "diag/process_values.h"
#include "fileio/fileio.h"
#include "winapi.h"

namespace {
bool Is(const char* line, const char* word) {
  size_t n = std::strlen(word);
  return std::strncmp(line, word, n) == 0 && (line[n] == '\0' || line[n] == ' ');
}

HWND MakeHiddenWindow(HINSTANCE instance) {
  WNDCLASSA wc{};
  wc.lpfnWndProc = DefWindowProcA;
  wc.hInstance = instance;
  wc.lpszClassName = "FatalDemoMain";
  RegisterClassA(&wc);
  return CreateWindowExA(0, "FatalDemoMain", "fatal demo", WS_OVERLAPPEDWINDOW, 0, 0, 10, 10,
                         nullptr, nullptr, instance, nullptr);
}
}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR line, int) {
  if (Is(line, "format"))
    FatalError("%sCould not find name of the currently executing file.", InstallErrorPrefix);
  if (Is(line, "message")) FatalError("Cannot read \"C:\\100%s\\setup.exe\".");
  if (Is(line, "owned")) {
    mainWindow = MakeHiddenWindow(instance);
    FatalError("%sWindows NT/95 refused to execute the command \"%s\".", InstallErrorPrefix,
               "C:\\TEMP\\VELMOTOR.EXE -s C:\\ ");
  }
  if (Is(line, "memory"))
    FatalMemoryError(
        "Insufficient memory to run this program.  Please ensure that you have at least 1500K "
        "of free RAM under Windows.",
        "Out of memory in EMemCalloc");
  if (Is(line, "memory-null")) FatalMemoryError("probe", nullptr);
  if (Is(line, "too-large")) {
    void* block = nullptr;
    EMemCalloc(&block, 65535, 1, "too-large");
  }
  if (Is(line, "double-free")) {
    char* block = nullptr;
    EMemCalloc(&block, 1, 16, "double-free");
    EMemFree(&block);
    EMemFree(&block);
  }
  if (Is(line, "open-missing")) {
    HANDLE file;
    EOpenFH(&file, "C:\\tarvex-missing-file.bin", 0x8000, 0, "WinMain()");
  }
  if (Is(line, "os-text")) {
    char text[300];
    FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                   ERROR_FILE_NOT_FOUND, 0, text, sizeof text, nullptr);
    MessageBoxA(nullptr, text, "System text", MB_OK);
    return 0;
  }
  if (Is(line, "info-box")) {
    MessageBoxA(nullptr, "Just so you know.", "Information", MB_OK | MB_ICONASTERISK);
    return 0;
  }
  if (Is(line, "two-boxes")) {
    MessageBoxA(nullptr, "first", "One", MB_OK);
    MessageBoxA(nullptr, "second", "Two", MB_OK);
    return 2;
  }
  if (Is(line, "echo")) {
    static char text[2048], directory[MAX_PATH], probe[256];
    GetCurrentDirectoryA(sizeof directory, directory);
    if (GetEnvironmentVariableA("HARNESS_PROBE", probe, sizeof probe) == 0)
      lstrcpyA(probe, "<unset>");
    wsprintfA(text, "%s\n%s\n%s", GetCommandLineA(), directory, probe);
    MessageBoxA(nullptr, text, "Echo", MB_OK);
    return 0;
  }
  if (Is(line, "window-box")) {
    HWND window = MakeHiddenWindow(instance);
    ShowWindow(window, SW_SHOWNORMAL);
    UpdateWindow(window);
    MessageBoxA(window, "owned", "Window box", MB_OK | MB_ICONEXCLAMATION);
    return 0;
  }
  if (Is(line, "hang"))
    for (;;) Sleep(1000);
  return 7;  // no known word: no report
}
