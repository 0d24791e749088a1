// The loader's member roles by name and place, and the names it writes.
#include "format/member_roles.h"

#include <gtest/gtest.h>

namespace {

// Places count from 0, and the rows for one name lie on both sides of its limit: V32.EXE is the
// engine at place 2 and a plain member at 3. K.EXE and mutex.sfx are plain here, as their special
// handling is asked for by the functions in the next test.
TEST(MemberRoles, EachNameCountsOnlyInItsPlacesAndInAnyCase) {
  struct Case {
    const char* name;
    uint32_t place;
    MemberRole role;
    const char* written;  // null: not written
  } cases[] = {
      {"V32.EXE", 0, MemberRole::kEngine, "VELMOTOR.EXE"},
      {"v32.exe", 2, MemberRole::kEngine, "VELMOTOR.EXE"},
      {"V32.EXE", 3, MemberRole::kPlain, "V32.EXE"},
      {"V16.EXE", 1, MemberRole::kSkipped, nullptr},
      {"v16.exe", 3, MemberRole::kPlain, "v16.exe"},
      {"intro.bmp", 0, MemberRole::kSplash, "intro.bmp"},
      {"INTRO.BMP", 1, MemberRole::kSplash, "INTRO.BMP"},
      {"intro.bmp", 2, MemberRole::kPlain, "intro.bmp"},
      {"PAYLOAD.DAT", 0, MemberRole::kData, "PAYLOAD.DAT"},
      {"payload.dat", 4000, MemberRole::kData, "payload.dat"},
      {"K.EXE", 0, MemberRole::kPlain, "K.EXE"},
      {"mutex.sfx", 1, MemberRole::kPlain, "mutex.sfx"},
      {"README.TXT", 0, MemberRole::kPlain, "README.TXT"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RoleOf(c.name, c.place), c.role) << c.name << " at " << c.place;
    // The engine gets its fixed name however the member spells V32.EXE, while other written names
    // keep the case they came in.
    const char* written = WrittenName(c.name, c.place);
    if (c.written == nullptr) {
      EXPECT_EQ(written, nullptr) << c.name;
    } else {
      EXPECT_STREQ(written, c.written) << c.name << " at " << c.place;
    }
  }
}

TEST(MemberRoles, TheLibraryPassedOverAndTheSyncFileGoByNameInAnyCase) {
  EXPECT_TRUE(PassesOverLibrary("K.EXE"));
  EXPECT_TRUE(PassesOverLibrary("k.Exe"));
  // The whole name has to match, not just its beginning.
  EXPECT_FALSE(PassesOverLibrary("K.EX"));
  EXPECT_TRUE(IsSyncFileName("mutex.sfx"));
  EXPECT_TRUE(IsSyncFileName("MUTEX.SFX"));
  EXPECT_TRUE(IsSyncFileName("Mutex.Sfx. "));  // Windows opens the same file
  EXPECT_FALSE(IsSyncFileName("mutex.sf"));
  EXPECT_FALSE(IsSyncFileName("mutex.sfxx"));
  // Only trailing dots and spaces are dropped by Windows, so a leading space makes another file
  // name.
  EXPECT_FALSE(IsSyncFileName(" mutex.sfx"));
  EXPECT_FALSE(IsSyncFileName(""));
}

}  // namespace
