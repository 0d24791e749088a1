// The process-wide values of the run. The start-up checks set them; the fatal
// reports, the splash and the locator's messages read them.
#pragma once
#include <cstdint>

#include "winapi.h"

constexpr unsigned kPathCapacity = 260;  // characters, terminator included

extern HWND mainWindow;         // the hidden main window, or null
extern uint32_t screenWidth;    // display width in pixels
extern uint32_t screenHeight;   // display height in pixels
extern char ownPath[kPathCapacity];  // full path of the running executable
