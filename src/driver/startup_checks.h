// The start-up checks, run once each in this order before the library is
// touched: memory probe, main window, error mode, screen size, TEMP directory,
// synchronisation file, own path, executable directory. A failing check ends
// the run through FatalError before anything has been extracted.
#pragma once
#include "driver/loader_state.h"
#include "winapi.h"

void ProbeMemory(LoaderState& state);
void CreateMainWindow(LoaderState& state);
void SetCriticalErrorMode();
void MeasureScreen();
void CheckTempDirectory(LoaderState& state);
void CheckSyncFile(LoaderState& state);
void FindOwnPath(LoaderState& state);
void FindExeDir(LoaderState& state);

// True when a file or directory of that path exists.
bool FileExists(const char* path);

// Splits a path of up to 259 characters as the platform's path splitter does.
// drive (2 characters) receives the drive letter alone, or an empty text;
// directory (260 characters) receives the directory with a leading and a
// trailing separator, or an empty text when the path has none. Either place
// may be null.
void SplitPath(const char* path, char* drive, char* directory);

// The main window's procedure: every message goes to DefWindowProcA. Exported
// by the name WndProc.
extern "C" LRESULT CALLBACK WndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
