// The plan of the loader's run: what its scan and its member loop do with
// each record of a library, and what ends the run. The loader follows it
// (driver/member_loop.cpp, library/scan.cpp); redtool follows the same plan
// to tell what the loader would do (test's verdict, extract --as-loader, the
// checks of create and installer), so that the two cannot drift apart.
//
// The run, record by record:
//   - the record read: a member to treat, the end of the library, or damage
//     (AfterRecordRead);
//   - the member: passed over, written into TEMP under a name in its role,
//     or the run stops at it, before or after its file is created
//     (PlanMember);
//   - at the end: the engine started, or no engine found (PlanRunEnd).
// Names that Windows writes to one file (library/windows_names.h) are one
// file for the plan; the loader leaves that to Windows.
#pragma once
#include <cstdint>

#include "format/count_text.h"
#include "format/member_record.h"
#include "format/member_roles.h"
#include "library/plain_name.h"
#include "library/records.h"

// What a record read means for the run (scan and member loop alike).
enum class RecordStep : uint8_t {
  kMember,     // a member record: treat it
  kDamaged,    // the record reader's own fault (cut short, unknown type): it stands
  kEnd,        // the library has ended: no count, and the end of the file or
               // a record whose check value fails (which reads the same)
  kCorrupted,  // fewer members than the count gives, or (with or without a
               // count) bytes that do not begin a record: "appears to be corrupted"
};

// readResult is ReadMemberHeader's (library/records.h: kRecordRead,
// kRecordEnd, kRecordNotRecord, kRecordFault); expectedCount the count as the
// loader reads it (kNoMemberCount when there is none).
// Inline, as PlanMember: the loader's driver, compiled for size, takes each
// into its one caller for fewer bytes than a call.
inline RecordStep AfterRecordRead(int readResult, int32_t expectedCount) {
  if (readResult == kRecordRead) return RecordStep::kMember;
  if (readResult == kRecordFault) return RecordStep::kDamaged;
  // Without a count the end of the file (or a record whose check value
  // fails, which reads the same) ends the library. Bytes that do not begin a
  // record are damage, with or without a count: the previous member is never
  // taken again.
  if (expectedCount == kNoMemberCount && readResult == kRecordEnd) return RecordStep::kEnd;
  return RecordStep::kCorrupted;
}

// The member loop reads records while the place (from 0) is below the count
// taken as unsigned: a negative count reads every record, then fails for
// want of more. Without a count the bound is kNoMemberCount itself.
inline bool LoopReadsPlace(uint32_t place, int32_t expectedCount) {
  return place < static_cast<uint32_t>(expectedCount);
}

// What the member loop does with one member.
enum class MemberStep : uint8_t {
  kPassOver,        // its data moved over; no file (the skipped member)
  kWrite,           // its file created in TEMP as writtenAs, its bytes written
  kStopMarked,      // stops before any file: marked for deletion
  kStopNotPlain,    // stops before any file: no plain file name (plain_name.h)
  kStopStorage,     // creates writtenAs, empty, then stops: an unknown storage code
};

struct MemberPlan {
  MemberStep step;
  MemberRole role;
  // The name of the file in TEMP (VELMOTOR.EXE for the engine, else the
  // member's own, in header): for kWrite and kStopStorage; null otherwise.
  const char* writtenAs;
};

// The member of record header at place (from 0), in the loader's order: the
// deletion mark first (whatever the role), then the skipped member, then
// the name (the engine's own is never used), then the storage code once its
// file has been created.
inline MemberPlan PlanMember(const MemberHeader& header, uint32_t place) {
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

// What the member loop has met that decides the end of the run.
struct RunSoFar {
  bool engine = false;  // the engine in one of its places: the launcher form
  bool data = false;    // the data member: the data form of the command line
};
// Notes a member the loop has treated (written, or passed over).
void NoteMember(RunSoFar& run, const MemberPlan& plan);

// The run's end after the last member: the engine is started when either
// form of the command line was composed, else the loader stops with "Error
// finding installation engine".
inline bool StartsEngine(const RunSoFar& run) { return run.engine || run.data; }
