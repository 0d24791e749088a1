// The member loop: each member record read in turn, its output file created
// in the TEMP directory, its data copied or expanded into it, and the members'
// roles (format/member_roles.h) acted on: the engine's launcher written as
// VELMOTOR.EXE with the launcher form of the command line, the skipped member
// moved over, the data member with the data form, the splash shown once
// extracted. A member named as the synchronisation file is extracted too:
// the loader lets go of its own file of that name first.
#pragma once
#include "driver/loader_state.h"

// Runs the loop from the library's start until expectedCount members (as an
// unsigned bound) are done or, without a count, the library ends.
void ExtractMembers(LoaderState& state);
