// The engine command line and the engine's start.
//
// One format, "%sVELMOTOR.EXE -s %s %s": the launcher's full path, the switch
// -s, a directory, and the loader's own arguments. The launcher form (member
// "v32.exe" in the first three places) names the executable's directory; the
// data form (member "payload.dat") names TEMP as read. The form composed last
// is the one launched.
#pragma once
#include "driver/loader_state.h"

// Composes the launcher form into engineCommandLine and sets outputPath to the
// launcher's path; a command line of more than 1299 characters is fatal.
void ComposeLauncherForm(LoaderState& state);
// Composes the data form into engineCommandLine; one that does not fit is
// fatal.
void ComposeDataForm(LoaderState& state);
// tempDir followed by "VELMOTOR.EXE" into dest (260 characters); a path that
// does not fit is fatal.
void ComposeLauncherPath(const LoaderState& state, char* dest);

// Starts the launcher maximised with the command line and returns; does
// nothing for a null or empty command line. A failed start is fatal.
void LaunchEngine(const char* launcherPath, char* commandLine);
