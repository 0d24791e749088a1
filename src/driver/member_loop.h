// The member loop: each member record read in turn, its output file created
// in the TEMP directory, its data copied or expanded into it, and the special
// member names acted on.
//
//   "v32.exe"     places 0 to 2: the engine's launcher, written as
//                 VELMOTOR.EXE; composes the launcher form of the command line
//   "v16.exe"     places 0 to 2: not extracted, its data moved over
//   "payload.dat" any place: extracted; composes the data form
//   "intro.bmp"   places 0 and 1 while no splash is up: extracted, then shown
//
// Any other member, and these outside their places, is extracted under its own
// name. Names match without regard to case.
#pragma once
#include "driver/loader_state.h"

// Runs the loop from the library's start until expectedCount members (as an
// unsigned bound) are done or, without a count, the library ends.
void ExtractMembers(LoaderState& state);
