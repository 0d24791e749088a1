#include "driver/splash_lookup.h"

#include "driver/bounded_text.h"
#include "driver/startup_checks.h"
#include "splash/splash_window.h"

void ShowSplashIfPresent(LoaderState& state, const char* directory, const char* place) {
  ComposePathIn(state.splashPath, directory, "intro.bmp", place);
  if (FileExists(state.splashPath)) {
    ShowSplash(state.splashPath, state.instance);
    state.splashPending = false;
  }
}
