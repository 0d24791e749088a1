// What the loader does with a member by its name and place in the library,
// and the file names it uses in its TEMP directory. Names are compared
// without regard to case; they are written here as redtool packs them.
//
//   member       places   the loader
//   V32.EXE      1 to 3   writes it as VELMOTOR.EXE and starts it at the end
//   intro.bmp    1 or 2   extracts it and shows it as the splash
//   V16.EXE      1 to 3   passes over its data
//   PAYLOAD.DAT  any      extracts it; starts the engine with TEMP as its data folder
//   K.EXE        first    passes over the whole library while locating it
//
// Anywhere else they are plain members. The synchronisation file mutex.sfx
// is the loader's own file in TEMP; a member of that name is extracted too.
#pragma once
#include <cstdint>

inline constexpr char kEngineMemberName[] = "V32.EXE";
inline constexpr char kEngineWrittenName[] = "VELMOTOR.EXE";
inline constexpr char kSplashMemberName[] = "intro.bmp";
inline constexpr char kSkippedMemberName[] = "V16.EXE";
inline constexpr char kDataMemberName[] = "PAYLOAD.DAT";
inline constexpr char kPassedOverLibraryName[] = "K.EXE";
inline constexpr char kSyncFileName[] = "mutex.sfx";

// Places counted from 0: the engine and the skipped member count in the
// first three, the splash in the first two.
constexpr uint32_t kEnginePlaces = 3;
constexpr uint32_t kSplashPlaces = 2;

enum class MemberRole : uint8_t { kEngine, kSplash, kSkipped, kData, kPlain };

// The role of the member of this name at this place.
MemberRole RoleOf(const char* name, uint32_t place);

// The name the loader writes the member under in TEMP: VELMOTOR.EXE for the
// engine, null for the skipped member (it writes none), else its own name.
const char* WrittenName(const char* name, uint32_t place);

// A library whose first member has this name is passed over while locating.
bool PassesOverLibrary(const char* firstMemberName);

// The member has the synchronisation file's name, as Windows opens it: in any
// case, trailing dots and blanks dropped.
bool IsSyncFileName(const char* name);
