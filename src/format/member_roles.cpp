// The member roles (see member_roles.h).
#include "format/member_roles.h"

#include "diag/safe.h"

MemberRole RoleOf(const char* name, uint32_t place) {
  // The place is part of the match: V32.EXE at place 2 is the engine, at place 3 it falls through
  // to kPlain.
  if (place < kEnginePlaces && EqualNoCase(name, kEngineMemberName)) return MemberRole::kEngine;
  if (place < kEnginePlaces && EqualNoCase(name, kSkippedMemberName)) return MemberRole::kSkipped;
  if (place < kSplashPlaces && EqualNoCase(name, kSplashMemberName)) return MemberRole::kSplash;
  if (EqualNoCase(name, kDataMemberName)) return MemberRole::kData;
  return MemberRole::kPlain;
}

// Null means that no file is written, so a caller has to test for it before using the name.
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

bool IsSyncFileName(const char* name) {
  // Compared as Windows opens the name: trailing dots and blanks dropped.
  unsigned length = 0;
  while (name[length] != '\0') ++length;
  while (length > 0 && (name[length - 1] == '.' || name[length - 1] == ' ')) --length;
  unsigned i = 0;
  for (; i < length && kSyncFileName[i] != '\0'; ++i) {
    char c = name[i];
    // Only the member's side is folded, which is enough while kSyncFileName is spelled in lower
    // case.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kSyncFileName[i]) return false;
  }
  // Both must end together: "MUTEX.SFX. " is cut to 9 characters and matches, "mutex.sf" runs out
  // early and does not.
  return i == length && kSyncFileName[i] == '\0';
}
