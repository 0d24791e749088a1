// The loader's entry: one straight pass from start to exit, no message loop
// and no input. The run goes through four phases once each and never goes
// back: starting, library open, extracting, launching. Every failure on the
// way ends the process in FatalError with exit code 1; nothing is undone.
#include <cstdlib>

#include "decompress/decompress.h"
#include "driver/decompress_fault.h"
#include "diag/fatal.h"
#include "diag/memory.h"
#include "driver/engine_launch.h"
#include "driver/library_fault_report.h"
#include "driver/loader_state.h"
#include "driver/member_loop.h"
#include "driver/splash_lookup.h"
#include "driver/startup_checks.h"
#include "fileio/fileio.h"
#include "library/certificate_table.h"
#include "library/locator.h"
#include "library/records.h"
#include "library/scan.h"
#include "splash/splash_window.h"
#include "winapi.h"

namespace {
LoaderState loader;

// Starting: the environment checked, the own path and directory known, the
// splash up when a bitmap lies beside the executable.
void RunStartingPhase(LoaderState& state) {
  ProbeMemory(state);
  CreateMainWindow(state);
  SetCriticalErrorMode();
  MeasureScreen();
  CheckTempDirectory(state);
  CheckSyncFile(state);
  // After the synchronisation file: a run that stops here (an own path with
  // no ANSI form) removes the file it holds on its way out.
  FindOwnPath(state);
  FindExeDir(state);
  ShowSplashIfPresent(state, state.exeDir, "directory");
}

// Library open: the own executable open, the library located and scanned
// (count and free space), the file back at the library's start, the
// decompressor ready.
void RunLibraryOpenPhase(LoaderState& state) {
  EOpenFH(&state.libraryHandle, ownPath, kOpenBinary, 0, "WinMain()");
  ESeekFHVerify(&state.librarySize, state.libraryHandle, 0, kSeekEnd, ownPath, InstallErrorPrefix);
  // A signed installer ends in its certificate table, after the library:
  // the library is searched for before it and ends there.
  const CertificateTable signature = FindCertificateTable(state.libraryHandle, state.librarySize);
  if (signature.size != 0) {
    state.librarySize = signature.offset;
    SetLibraryEnd(signature.offset);
  }
  SearchBuffer search = {nullptr, 0};
  EMemCallocBestSize(&search.bytes, kFindBufferMinimum, kFindBufferMaximum, &search.size, "FIND");
  LibraryFault fault =
      LocateLibrary(state.libraryHandle, state.librarySize, ownPath, search, &state.libraryStart);
  EMemFree(&search.bytes);
  if (IsFault(fault)) StopOnLibraryFault(fault);
  fault = appload(state.libraryHandle, ownPath, state.libraryStart, state.expectedCount,
                  state.tempDir);
  if (IsFault(fault)) StopOnLibraryFault(fault);
  ESeekFHVerify(nullptr, state.libraryHandle, state.libraryStart, kSeekBegin, ownPath,
                InstallErrorPrefix);
  EndOnDecompressFault(Decompress(LoaderOpenRequest()));
  state.memberIndex = 0;
}

// Extracting: every member into the TEMP directory.
void RunExtractingPhase(LoaderState& state) {
  if (state.expectedCount != 0) ExtractMembers(state);
}

// Launching: the decompressor closed, the splash down, the engine started,
// the own executable closed, the main window gone; then exit code 0.
[[noreturn]] void RunLaunchingPhase(LoaderState& state) {
  EndOnDecompressFault(Decompress(LoaderCloseRequest()));
  if (splashWindow.splashShown) CloseSplash();
  if (state.engineCommandLine[0] == '\0') {
    FatalError("%sError finding installation engine within \"%s\".\n", InstallErrorPrefix, ownPath);
  }
  char launcherPath[kPathCapacity];
  ComposeLauncherPath(state, launcherPath);
  // The engine finds no synchronisation file in TEMP.
  ReleaseSyncFile(state);
  LaunchEngine(launcherPath, state.engineCommandLine);
  ECloseFHClear(&state.libraryHandle, ownPath, "closing input file");
  DestroyWindow(mainWindow);
  std::exit(0);
}
}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR arguments, int) {
  InitLoaderState(loader, instance, arguments);
  RunStartingPhase(loader);
  RunLibraryOpenPhase(loader);
  RunExtractingPhase(loader);
  RunLaunchingPhase(loader);
}
