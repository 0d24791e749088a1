// The member roles (see member_roles.h).
#include "format/member_roles.h"

#include "diag/safe.h"

MemberRole RoleOf(const char* name, uint32_t place) {
  if (place < kEnginePlaces && EqualNoCase(name, kEngineMemberName)) return MemberRole::kEngine;
  if (place < kEnginePlaces && EqualNoCase(name, kSkippedMemberName)) return MemberRole::kSkipped;
  if (place < kSplashPlaces && EqualNoCase(name, kSplashMemberName)) return MemberRole::kSplash;
  if (EqualNoCase(name, kDataMemberName)) return MemberRole::kData;
  return MemberRole::kPlain;
}

const char* WrittenName(const char* name, uint32_t place) {
  switch (RoleOf(name, place)) {
    case MemberRole::kEngine: return kEngineWrittenName;
    case MemberRole::kSkipped: return nullptr;
    default: return name;
  }
}

bool PassesOverLibrary(const char* firstMemberName) {
  return EqualNoCase(firstMemberName, kPassedOverLibraryName);
}

bool IsSyncFileName(const char* name) { return EqualNoCase(name, kSyncFileName); }
