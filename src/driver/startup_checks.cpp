#include "driver/startup_checks.h"

#include <cstdlib>

#include "diag/fatal.h"
#include "diag/memory.h"
#include "diag/safe.h"
#include "driver/bounded_text.h"
#include "fileio/fileio.h"

namespace {
const char kClassName[] = "Tarvex - Loader for vELMORAN";
const char kDefaultTemp[] = "c:\\";
constexpr uint32_t kProbeBytes = 16384;

bool IsSeparator(char c) { return c == '\\' || c == '/'; }
}  // namespace

extern "C" LRESULT CALLBACK WndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcA(window, message, wParam, lParam);
}

void ProbeMemory(LoaderState& state) {
  // The block is never used: it only proves that memory is there.
  EMemCalloc(&state.memoryProbe, 1, kProbeBytes,
             "Insufficient memory to run this program.  Please ensure that you have at least "
             "1500K of free RAM under Windows.");
}

void CreateMainWindow(LoaderState& state) {
  // Hidden for the whole run: it owns the message boxes and the splash.
  WNDCLASSA& wc = state.windowClass;
  wc.style = CS_VREDRAW | CS_HREDRAW | CS_BYTEALIGNCLIENT;
  wc.lpfnWndProc = WndProc;
  wc.cbClsExtra = 0;
  wc.cbWndExtra = 0;
  wc.hInstance = state.instance;
  wc.hIcon = LoadIconA(nullptr, "IDI_ASTERISK");
  wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
  wc.lpszMenuName = kClassName;
  wc.lpszClassName = kClassName;
  RegisterClassA(&wc);
  // A failed creation leaves mainWindow null: the boxes then have no owner.
  mainWindow = CreateWindowExA(0, kClassName, "vELMORAN - Tarvex", WS_OVERLAPPEDWINDOW,
                               CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                               nullptr, nullptr, state.instance, nullptr);
}

void SetCriticalErrorMode() {
  // A drive that is not ready fails the call instead of asking the user.
  SetErrorMode(SEM_FAILCRITICALERRORS);
}

void MeasureScreen() {
  HDC dc = CreateDCA("DISPLAY", nullptr, nullptr, nullptr);
  screenWidth = static_cast<uint32_t>(GetDeviceCaps(dc, HORZRES));
  screenHeight = static_cast<uint32_t>(GetDeviceCaps(dc, VERTRES));
  DeleteDC(dc);
}

void CheckTempDirectory(LoaderState& state) {
  const char* value = std::getenv("TEMP");
  state.tempVariable = value ? value : kDefaultTemp;
  if (SafeStrLen(state.tempVariable) < 3) {
    FatalError(
        "%sInvalid-format TEMP directory enviroment variable\"%s\".  The directory should have "
        "both a drive and a path.",
        InstallErrorPrefix, state.tempVariable);
  }
  // Only a backslash is taken as the end of a directory; nothing else of the
  // text is checked.
  uint32_t length = SafeStrLen(state.tempVariable);
  const char* ending = state.tempVariable[length - 1] == '\\' ? "" : "\\";
  if (!JoinTexts(state.tempDir, kPathCapacity, {state.tempVariable, ending})) {
    FatalError(
        "%sThe TEMP directory environment variable \"%s\" is too long.  Please set your TEMP "
        "environment variable to a shorter path and re-execute this program.",
        InstallErrorPrefix, state.tempVariable);
  }
}

void CheckSyncFile(LoaderState& state) {
  if (!JoinTexts(state.syncFilePath, kPathCapacity, {state.tempDir, state.syncFileName})) {
    FatalError(
        "%sThe path of file \"%s\" in the TEMP directory \"%s\" is too long.  Please set your "
        "TEMP environment variable to a shorter path and re-execute this program.",
        InstallErrorPrefix, state.syncFileName, state.tempDir);
  }
  // A file that another process holds open cannot be removed: that process
  // is running an installation from this TEMP directory.
  DeleteFileA(state.syncFilePath);
  if (FileExists(state.syncFilePath)) {
    FatalError(
        "%sCannot remove file \"%s\".  This file is required for interprocess sychronization.  "
        "Please set your TEMP environment variable to a drive and directory where you have full "
        "write privileges and re-execute this program.",
        InstallErrorPrefix, state.syncFilePath);
  }
  if (EOpenFH(&state.outputHandle, state.syncFilePath, kOpenCreate | kOpenNoEffect, 0x80,
              nullptr) != 0) {
    FatalError(
        "%sYour TEMP enviroment variable, \"%s\", is not set to a location where a file can be "
        "created.  Please set it to a drive and directory where you have full write privileges "
        "and re-execute this program.",
        InstallErrorPrefix, state.tempVariable);
  }
  ECloseFHClear(&state.outputHandle, state.syncFilePath, "Unable to close mutex file");
  DeleteFileA(state.syncFilePath);
  if (FileExists(state.syncFilePath)) {
    FatalError("%sCannot remove file \"%s\".  This file is required for interprocess sychronization.",
               InstallErrorPrefix, state.syncFilePath);
  }
}

void FindOwnPath(LoaderState&) {
  DWORD length = GetModuleFileNameA(nullptr, ownPath, kPathCapacity);
  // Older systems leave a path that fills the field unterminated.
  ownPath[kPathCapacity - 1] = '\0';
  if (length == 0 || ownPath[0] == '\0') {
    FatalError("%sCould not find name of the currently executing file.", InstallErrorPrefix);
  }
}

void FindExeDir(LoaderState& state) {
  char drive[2];
  char directory[kPathCapacity];
  SplitPath(ownPath, drive, directory);

  const char* dir = directory;
  // A first backslash that stands neither at the start nor right after the
  // drive's colon makes the directory relative: drop the backslash that the
  // splitter put in front.
  const char* firstBackslash = nullptr;
  for (const char* p = ownPath; *p; ++p) {
    if (*p == '\\') {
      firstBackslash = p;
      break;
    }
  }
  if (firstBackslash != nullptr && firstBackslash != ownPath &&
      !(firstBackslash == ownPath + 2 && ownPath[1] == ':') && dir[0] != '\0') {
    ++dir;
  }
  uint32_t length = SafeStrLen(dir);
  const char* ending = (length > 0 && dir[length - 1] == '\\') ? "" : "\\";
  bool fits;
  if (drive[0] != '\0') {
    char driveColon[3] = {drive[0], ':', '\0'};
    fits = JoinTexts(state.exeDir, kPathCapacity, {driveColon, dir, ending});
  } else {
    // A module path without a drive letter (\\server\share\...): the module's
    // directory itself, ending in a backslash.
    fits = JoinTexts(state.exeDir, kPathCapacity, {dir[0] != '\0' ? dir : ".", ending});
  }
  if (!fits) {
    FatalError("%sThe directory of the currently executing file \"%s\" is too long.",
               InstallErrorPrefix, ownPath);
  }
}

bool FileExists(const char* path) { return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES; }

void SplitPath(const char* path, char* drive, char* directory) {
  const char* rest = path;
  char letter = '\0';
  if (path[0] != '\0' && path[1] == ':') {
    letter = path[0];
    rest = path + 2;
  }
  if (drive != nullptr) {
    drive[0] = letter;
    drive[1] = '\0';
  }
  if (directory == nullptr) return;
  const char* last = nullptr;
  for (const char* p = rest; *p; ++p)
    if (IsSeparator(*p)) last = p;
  directory[0] = '\0';
  if (last == nullptr) return;
  uint32_t used = 0;
  if (!IsSeparator(rest[0])) directory[used++] = '\\';
  // The directory runs up to and including the last separator, so it always
  // ends in one; the path's 259 characters and the front backslash fit 260.
  for (const char* p = rest; p <= last && used + 1 < kPathCapacity; ++p) directory[used++] = *p;
  directory[used] = '\0';
}
