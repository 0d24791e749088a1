/*
 * Looks for the splash bitmap in one directory and shows it if found.
 */
#include "driver/splash_lookup.h"

#include "driver/bounded_text.h"
#include "driver/startup_checks.h"
#include "format/member_roles.h"
#include "splash/splash_window.h"

void ShowSplashIfPresent(LoaderState& state, const char* directory, const char* place) {
  ComposePathIn(state.splashPath, directory, kSplashMemberName, place);
  if (FileExists(state.splashPath)) {
    ShowSplash(state.splashPath, state.instance);
    // Cleared only here, so after a miss ExtractMember can still show the extracted bitmap.
    state.splashPending = false;
  }
}
