/*
 * Zeroes the whole record first, so paths and the engine command line start empty, then sets the
 * individual start values.
 */
#include "driver/loader_state.h"

#include "diag/safe.h"
#include "format/count_text.h"
#include "format/member_roles.h"

void InitLoaderState(LoaderState& state, HINSTANCE instance, const char* arguments) {
  SafeMemSet(&state, 0, sizeof state);
  state.expectedCount = ExpectedMemberCount();
  SafeStrCpy(state.syncFileName, kSyncFileName);
  state.libraryHandle = INVALID_HANDLE_VALUE;
  state.outputHandle = nullptr;
  state.syncHandle = INVALID_HANDLE_VALUE;
  state.splashPending = true;
  state.instance = instance;
  // Only the pointer is kept, so the text must outlive the state.
  state.arguments = arguments ? arguments : "";
}
