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
// Leaves the synchronisation file open in syncHandle, shared with nobody.
void CheckSyncFile(LoaderState& state);
// Closes and removes the synchronisation file: the engine may start. Does
// nothing once it has been released.
void ReleaseSyncFile(LoaderState& state);
void FindOwnPath(LoaderState& state);
void FindExeDir(LoaderState& state);

// True when a file or directory of that path exists.
bool FileExists(const char* path);

// The main window's procedure: every message goes to DefWindowProcA. Exported
// by the name WndProc.
extern "C" LRESULT CALLBACK WndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
