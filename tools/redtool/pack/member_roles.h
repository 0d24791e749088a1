// What the loader does with each member of an installer, by name and place:
// the engine's launcher, the splash, a member it passes over, or a plain file.
// redtool builds no installer that the loader would refuse or mishandle
// unless told to.
#pragma once
#include <string>
#include <vector>

#include "format/member_roles.h"
#include "redtool/pack/library_writer.h"

// What the loader would do wrong with an installer of these members, one
// text each, saying what it would do; empty when it would run as meant. A
// splash member is checked with the loader's own bitmap reader, the engine
// member for a program that Windows can start (PE32 for i386, no DLL).
std::vector<std::string> LoaderRoleFaults(const std::vector<MemberSource>& sources);

// What the loader does that the builder should know of but that builds no
// faulty installer, one text each: a member named as the loader's
// synchronisation file, which the loader lets go of early to extract it.
std::vector<std::string> LoaderRoleWarnings(const std::vector<MemberSource>& sources);
