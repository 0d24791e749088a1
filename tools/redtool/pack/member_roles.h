// What the loader does with each member of an installer, by name and place:
// the engine's launcher, the splash, a member it passes over, or a plain file.
// redtool builds no installer that the loader would refuse or mishandle
// unless told to.
#pragma once
#include <string>
#include <vector>

#include "redtool/pack/library_writer.h"

// The names the loader looks for, as redtool writes them.
constexpr char kEngineMember[] = "V32.EXE";
constexpr char kSplashMember[] = "intro.bmp";

enum class MemberRole { kEngine, kSplash, kSkipped, kData, kPlain };

// The role of the member of this name at this place (counted from 0).
MemberRole RoleOf(const std::string& name, size_t place);
const char* RoleName(MemberRole role);

// What the loader would do wrong with an installer of these members, one
// text each, saying what it would do; empty when it would run as meant. A
// splash member is checked with the loader's own bitmap reader.
std::vector<std::string> LoaderRoleFaults(const std::vector<MemberSource>& sources);
