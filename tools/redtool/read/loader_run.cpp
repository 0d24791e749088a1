#include "redtool/read/loader_run.h"

#include <climits>

#include "diag/safe.h"
#include "library/loader_plan.h"
#include "library/records.h"
#include "redtool/ansi_names.h"
#include "redtool/member_name.h"

namespace {

uint64_t After(uint64_t at, const MemberHeader& h) { return at + kMemberRecordSize + h.storedSize; }

}  // namespace

LoaderRun::LoaderRun(LibraryReader& reader) : reader_(reader) {
  // The count text converts as the loader converts it, held within 32 bits.
  const std::optional<int64_t> count = reader.Count();
  expected_ = count ? std::min<int64_t>(*count, INT32_MAX) : kNoMemberCount;
  Scan();
  if (refused_.empty()) Loop();
}

std::string LoaderRun::Where(uint32_t place, uint64_t at) const {
  return reader_.Path() + ": member " + std::to_string(place) + " (record at offset " +
         std::to_string(at) + ")";
}

// The count the plan takes: the loader's 32-bit value.
int32_t LoaderRun::Count() const { return static_cast<int32_t>(expected_); }

// The reader's answer as the plan reads it: its own damage is the record
// reader's fault.
static int AsLoaderRead(int result) { return result == LibraryReader::kRecordEndsRun ? kRecordFault : result; }

void LoaderRun::Scan() {
  const bool counted = expected_ != kNoMemberCount;
  uint64_t at = reader_.LibraryStart();
  MemberHeader h;
  // The scan reads no record for a count of 0 or below.
  for (int32_t found = 0; found < Count(); found++) {
    const std::string where = Where(static_cast<uint32_t>(found + 1), at);
    switch (AfterRecordRead(AsLoaderRead(reader_.ReadRecordAsLoader(at, &h)), Count())) {
      case RecordStep::kMember: break;
      case RecordStep::kEnd: return;
      case RecordStep::kDamaged:
        refused_ = where + ": the record is damaged or cut short, and the loader's scan stops at it";
        return;
      case RecordStep::kCorrupted:
        refused_ = counted ? where + ": the loader's scan finds " + std::to_string(found) +
                                 " of the " + std::to_string(expected_) +
                                 " members its count gives, and refuses the library"
                           : where + ": no member record starts here, and the loader's scan "
                                     "refuses the library";
        return;
    }
    at = After(at, h);
  }
}

void LoaderRun::Loop() {
  const bool counted = expected_ != kNoMemberCount;
  uint64_t at = reader_.LibraryStart();
  RunSoFar run;
  for (uint32_t place = 1; LoopReadsPlace(place - 1, Count()); place++) {
    MemberHeader h;
    const int result = AsLoaderRead(reader_.ReadRecordAsLoader(at, &h));
    const std::string where = Where(place, at);
    const RecordStep step = AfterRecordRead(result, Count());
    if (step == RecordStep::kEnd) {
      if (at + kMemberRecordSize <= reader_.LibraryEnd()) {
        end_ = where + ": the record's check value is wrong; the loader takes it for the end of "
                       "the library and extracts nothing after it";
      }
      break;
    }
    if (step != RecordStep::kMember) {
      end_ = where + (result == kRecordEnd && counted
                          ? ": the library holds no more members, but its count gives " +
                                std::to_string(static_cast<uint32_t>(Count())) + "; the loader stops here"
                      : result == kRecordNotRecord
                          ? ": no member record starts here; the loader stops here"
                          : ": the record is damaged or cut short; the loader stops here");
      break;
    }
    const LibraryMember m{place, at, h};
    const MemberPlan plan = PlanMember(h, place - 1);
    const std::string member = reader_.Place(m);
    if (plan.step == MemberStep::kStopMarked) {
      end_ = member + ": the member is marked for deletion; the loader stops here";
      break;
    }
    if (plan.step != MemberStep::kPassOver) {
      // The loader's own rule (no plain file name), then what Windows refuses
      // to create, which fails the loader's open.
      const std::string fault = plan.role == MemberRole::kEngine ? "" : WindowsRefusal(h.name);
      if (!fault.empty()) {
        end_ = member + ": the loader stops at this member: " + fault;
        break;
      }
      if (plan.step == MemberStep::kStopStorage) {
        end_ = member + ": unknown storage code " + std::to_string(h.storageCode) +
               "; the loader makes the member's file, empty, and stops";
        emptyFileAtEnd_ = true;
        break;
      }
      if (h.storageCode == kStorageStored && h.storedSize != h.expandedSize) {
        end_ = member + ": the record is damaged: a stored member's stored and expanded sizes "
                        "differ; the loader copies the expanded size and loses its place";
        break;
      }
      if (After(at, h) > reader_.LibraryEnd()) {
        end_ = member + ": the file ends inside the member's data; the loader stops partway "
                        "through it";
        break;
      }
    }
    NoteMember(run, plan);
    through_ = place;
    at = After(at, h);
  }
  if (end_.empty() && !StartsEngine(run)) {
    end_ = reader_.Path() + ": the loader finds no engine and stops with \"Error finding "
                                 "installation engine\" after extracting";
  }
}

std::optional<LibraryMember> LoaderRun::Next(MemberWalk& walk) {
  // With through_ at 3 and an unknown storage code at place 4, last is 4.
  const uint32_t last = through_ + (emptyFileAtEnd_ ? 1 : 0);
  if (walk.ended || walk.index > last) {
    walk.ended = true;
    return std::nullopt;
  }
  MemberHeader h;
  // The constructor has already read this record, so a failure now means the file has changed.
  if (reader_.ReadRecordAsLoader(walk.at, &h) != kRecordRead) {
    throw RedtoolError(Where(walk.index, walk.at) + ": the record changed while it was read");
  }
  const LibraryMember m{walk.index, walk.at, h};
  walk.at = After(walk.at, h);
  walk.index++;
  return m;
}
