#include "redtool/read/listing_words.h"

#include "format/member_record.h"

std::string MethodName(uint16_t code) {
  switch (code) {
    case kStorageStored: return "stored";
    case kStorageCompressed: return "lh5";
    case kStorageMarkedForDeletion: return "deleted";
    default: return "code " + std::to_string(code);
  }
}

const char* RoleName(MemberRole role) {
  switch (role) {
    case MemberRole::kEngine: return "engine";
    case MemberRole::kSplash: return "splash";
    case MemberRole::kSkipped: return "skipped";
    case MemberRole::kData: return "data";
    case MemberRole::kPlain: break;
  }
  return "plain";
}
