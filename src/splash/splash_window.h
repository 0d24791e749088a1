// The splash window: a borderless "static" window centred on the screen that
// shows the splash bitmap while the library is extracted.
#pragma once
#include <cstdint>

#include "winapi.h"

struct SplashWindow {
  bool splashShown;          // set once the bitmap is loaded; CloseSplash runs only then
  HWND window;               // the splash window, or null when creation failed
  HDC windowDC;              // held from creation to CloseSplash, splash palette selected
  WNDPROC savedProc;         // the "static" class's procedure that was replaced
  uint16_t colorRemapCount;  // UpdateColors remaps since the last reset
};
extern SplashWindow splashWindow;

void ShowSplash(const char* path, HINSTANCE instance);
void CloseSplash();
LRESULT CALLBACK SplashWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
void PaintSplash(HDC dc);
