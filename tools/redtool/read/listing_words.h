// The words a listing gives a member's storage and its role in the loader's
// run, shared by list's columns and list --json.
#pragma once
#include <cstdint>
#include <string>

#include "format/member_roles.h"

// "stored", "lh5", "deleted", or "code N" for a code the loader refuses.
std::string MethodName(uint16_t storageCode);

// The role's word in listings: engine, splash, skipped, data, plain.
const char* RoleName(MemberRole role);
