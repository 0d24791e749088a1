#include "driver/engine_launch.h"

#include "diag/fatal.h"
#include "diag/safe.h"
#include "driver/bounded_text.h"
#include "format/member_roles.h"

namespace {
// The format "%sVELMOTOR.EXE -s %s %s", joined piece by piece: the system's
// formatter stops at 1024 characters, short of the 1299 allowed.
bool ComposeCommandLine(char* dest, const char* tempDir, const char* directory,
                        const char* arguments) {
  return JoinTexts(dest, kCommandLineCapacity,
                   {tempDir, kEngineWrittenName, " -s ", directory, " ", arguments});
}
}  // namespace

void ComposeLauncherPath(const LoaderState& state, char* dest) {
  ComposePathIn(dest, state.tempDir, kEngineWrittenName, kTempDirectoryPlace);
}

void ComposeLauncherForm(LoaderState& state) {
  char composed[kCommandLineCapacity];
  if (!ComposeCommandLine(composed, state.tempDir, state.exeDir, state.arguments)) {
    // The message quotes as much of the command line as the box shows.
    FatalError("Either the Windows system directory or the command line is too long.\n\n\"%s'.",
               composed);
  }
  SafeStrCpy(state.engineCommandLine, composed);
  ComposeLauncherPath(state, state.outputPath);
}

void ComposeDataForm(LoaderState& state) {
  if (!ComposeCommandLine(state.engineCommandLine, state.tempDir, state.tempVariable,
                          state.arguments)) {
    FatalError("%sThe command line of the installation engine is too long: \"%s\".",
               InstallErrorPrefix, state.engineCommandLine);
  }
}

void LaunchEngine(const char* launcherPath, char* commandLine) {
  if (commandLine == nullptr || commandLine[0] == '\0') return;
  STARTUPINFOA startup;
  SafeMemSet(&startup, 0, sizeof startup);
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_SHOWMAXIMIZED;
  PROCESS_INFORMATION process;
  // The application name is given, so the unquoted path at the front of the
  // command line is never searched for; the engine sees the command line as
  // composed. Its handles are neither waited on nor closed.
  if (!CreateProcessA(launcherPath, commandLine, nullptr, nullptr, FALSE, NORMAL_PRIORITY_CLASS,
                      nullptr, nullptr, &startup, &process)) {
    FatalError("%sWindows NT/95 refused to execute the command \"%s\".", InstallErrorPrefix,
               commandLine);
  }
}
