#include "driver/startup_checks.h"

#include <cstdlib>

#include "diag/fatal.h"
#include "diag/memory.h"
#include "diag/safe.h"
#include "driver/bounded_text.h"
#include "driver/paths.h"
#include "driver/unicode_paths.h"
#include "fileio/fileio.h"
#include "fileio/volume_root.h"

namespace {
const char kClassName[] = "Tarvex - Loader for vELMORAN";
const char kDefaultTemp[] = "c:\\";
// The advice of both messages of a TEMP path too long, held once.
const char kShorterTempAdvice[] =
    "  Please set your TEMP environment variable to a shorter path and re-execute this program.";
constexpr uint32_t kProbeBytes = 16384;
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
  if (value != nullptr) {
    // Where the system reads TEMP as Unicode, its ANSI reading may name
    // another folder (Ł best-fitted to L) or none (question marks): only an
    // ANSI form that names the same folder is used.
    const char* exact = nullptr;
    switch (ReadTempAsUnicode(FindWideCalls(), &exact)) {
      case UnicodeReading::kExact:
      case UnicodeReading::kShortForm:
        value = exact;
        break;
      case UnicodeReading::kNoAnsiForm:
        FatalError(
            "%sThe path that your TEMP environment variable names cannot be written in this "
            "system's ANSI code page, and no short (8.3) name of it was found.  Please set your "
            "TEMP environment variable to a drive and directory whose path uses only characters "
            "of that code page and re-execute this program.",
            InstallErrorPrefix);
      case UnicodeReading::kNotAvailable:
        break;
    }
  }
  state.tempVariable = value ? value : kDefaultTemp;
  if (SafeStrLen(state.tempVariable) < 3) {
    FatalError(
        "%sInvalid-format TEMP directory enviroment variable\"%s\".  The directory should have "
        "both a drive and a path.",
        InstallErrorPrefix, state.tempVariable);
  }
  // A relative TEMP would name a folder of whatever the current directory is,
  // and no drive to ask for free space.
  if (VolumeRootOf(state.tempVariable, nullptr, 0) == VolumeKind::kNone) {
    FatalError(
        "%sThe TEMP directory environment variable \"%s\" does not name a full path.  Please "
        "set your TEMP environment variable to a full path, beginning with a drive letter or a "
        "network share, and re-execute this program.",
        InstallErrorPrefix, state.tempVariable);
  }
  // Only a backslash is taken as the end of a directory; nothing else of the
  // text is checked.
  uint32_t length = SafeStrLen(state.tempVariable);
  const char* ending = state.tempVariable[length - 1] == '\\' ? "" : "\\";
  if (!JoinTexts(state.tempDir, kPathCapacity, {state.tempVariable, ending})) {
    FatalError("%sThe TEMP directory environment variable \"%s\" is too long.%s",
               InstallErrorPrefix, state.tempVariable, kShorterTempAdvice);
  }
}

namespace {
// The synchronisation file held by this run, for the end of a failed run.
LoaderState* holdingState = nullptr;

// A failed run, after its box: the synchronisation file is closed and removed
// as a finished run would, so that TEMP holds no file of it.
[[noreturn]] void ExitReleasingSyncFile(int exitCode) {
  if (holdingState != nullptr && holdingState->syncHandle != INVALID_HANDLE_VALUE) {
    CloseHandle(holdingState->syncHandle);
    holdingState->syncHandle = INVALID_HANDLE_VALUE;
    DeleteFileA(holdingState->syncFilePath);
  }
  std::exit(exitCode);
}

[[noreturn]] void HeldByAnotherProcess(const LoaderState& state) {
  FatalError(
      "%sCannot remove file \"%s\".  This file is required for interprocess sychronization.  "
      "Please set your TEMP environment variable to a drive and directory where you have full "
      "write privileges and re-execute this program.",
      InstallErrorPrefix, state.syncFilePath);
}
}  // namespace

void CheckSyncFile(LoaderState& state) {
  ComposePathIn(state.syncFilePath, state.tempDir, state.syncFileName, kTempDirectoryPlace,
                kShorterTempAdvice);
  // A file that another process holds open cannot be removed: that process
  // is running an installation from this TEMP directory.
  DeleteFileA(state.syncFilePath);
  if (FileExists(state.syncFilePath)) HeldByAnotherProcess(state);
  // Held without sharing until the engine starts: a loader started meanwhile
  // can neither remove nor open it. Opened as the checked open would with
  // flags 0x180 (read access, created when missing), but sharing nothing.
  SECURITY_ATTRIBUTES security = {sizeof(SECURITY_ATTRIBUTES), nullptr, FALSE};
  state.syncHandle = CreateFileA(state.syncFilePath, GENERIC_READ, 0, &security, OPEN_ALWAYS,
                                 FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (state.syncHandle == INVALID_HANDLE_VALUE) {
    // Another loader that passed its removal at the same moment won the open.
    if (FileExists(state.syncFilePath)) HeldByAnotherProcess(state);
    FatalError(
        "%sYour TEMP enviroment variable, \"%s\", is not set to a location where a file can be "
        "created.  Please set it to a drive and directory where you have full write privileges "
        "and re-execute this program.",
        InstallErrorPrefix, state.tempVariable);
  }
  holdingState = &state;
  SetFatalExit(ExitReleasingSyncFile);
}

void ReleaseSyncFile(LoaderState& state) {
  // Released once: early for a member of the file's name, whose file must
  // then stay when the engine starts.
  if (state.syncHandle == INVALID_HANDLE_VALUE) return;
  ECloseFHClear(&state.syncHandle, state.syncFilePath, "Unable to close mutex file");
  DeleteFileA(state.syncFilePath);
  if (FileExists(state.syncFilePath)) {
    FatalError("%sCannot remove file \"%s\".  This file is required for interprocess sychronization.",
               InstallErrorPrefix, state.syncFilePath);
  }
}

void FindOwnPath(LoaderState& state) {
  DWORD length = GetModuleFileNameA(state.instance, ownPath, kPathCapacity);
  // Older systems leave a path that fills the field unterminated.
  ownPath[kPathCapacity - 1] = '\0';
  if (length == 0 || ownPath[0] == '\0') {
    FatalError("%sCould not find name of the currently executing file.", InstallErrorPrefix);
  }
  // As for TEMP: the ANSI reading of a path outside the code page names no
  // file, and the installer could not open itself.
  const char* exact = nullptr;
  switch (ReadModulePathAsUnicode(FindWideCalls(), state.instance, &exact)) {
    case UnicodeReading::kExact:
    case UnicodeReading::kShortForm:
      // One that does not fit leaves the ANSI reading, cut as before.
      if (SafeStrLen(exact) < kPathCapacity) SafeStrCpy(ownPath, exact);
      break;
    case UnicodeReading::kNoAnsiForm:
      FatalError(
          "%sThe path of this installer, its folder or its own name, cannot be written in this "
          "system's ANSI code page, and no short (8.3) name of it was found.  Please copy the "
          "installer to a folder whose path uses only characters of that code page and run it "
          "from there.",
          InstallErrorPrefix);
    case UnicodeReading::kNotAvailable:
      break;
  }
}

void FindExeDir(LoaderState& state) {
  if (!ComposeExeDir(ownPath, state.exeDir)) {
    FatalError("%sThe directory of the currently executing file \"%s\" is too long.",
               InstallErrorPrefix, ownPath);
  }
}

bool FileExists(const char* path) { return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES; }
