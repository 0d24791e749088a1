// The plan of the loader's run (see loader_plan.h).
#include "library/loader_plan.h"

#include "library/plain_name.h"
#include "library/records.h"

RecordStep AfterRecordRead(int readResult, int32_t expectedCount) {
  if (readResult == kRecordRead) return RecordStep::kMember;
  if (readResult == kRecordFault) return RecordStep::kDamaged;
  // Without a count the end of the file (or a record whose check value
  // fails, which reads the same) ends the library. Bytes that do not begin a
  // record are damage, with or without a count: the previous member is never
  // taken again.
  if (expectedCount == kNoMemberCount && readResult == kRecordEnd) return RecordStep::kEnd;
  return RecordStep::kCorrupted;
}

MemberPlan PlanMember(const MemberHeader& header, uint32_t place) {
  const MemberRole role = RoleOf(header.name, place);
  if (header.storageCode == kStorageMarkedForDeletion) return {MemberStep::kStopMarked, role, nullptr};
  if (role == MemberRole::kSkipped) return {MemberStep::kPassOver, role, nullptr};
  if (role != MemberRole::kEngine && !IsPlainFileName(header.name)) {
    return {MemberStep::kStopNotPlain, role, nullptr};
  }
  const char* writtenAs = role == MemberRole::kEngine ? kEngineWrittenName : header.name;
  if (header.storageCode != kStorageStored && header.storageCode != kStorageCompressed) {
    return {MemberStep::kStopStorage, role, writtenAs};
  }
  return {MemberStep::kWrite, role, writtenAs};
}

void NoteMember(RunSoFar& run, const MemberPlan& plan) {
  if (plan.step != MemberStep::kWrite) return;
  if (plan.role == MemberRole::kEngine) run.engine = true;
  if (plan.role == MemberRole::kData) run.data = true;
}
