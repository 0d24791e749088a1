// The splash look-up: "intro.bmp" beside the executable before the library is
// opened, and in the TEMP directory once it has been extracted there.
#pragma once
#include "driver/loader_state.h"

// Tests for "intro.bmp" in directory (ending in a backslash; place names it in
// the too-long message) and, when it is there, shows it as the splash and
// clears splashPending. splashPath keeps the path tested.
void ShowSplashIfPresent(LoaderState& state, const char* directory, const char* place);
