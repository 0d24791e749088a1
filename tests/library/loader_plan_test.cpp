#include "library/loader_plan.h"

#include <gtest/gtest.h>

#include <cstring>

#include "library/records.h"

namespace {

MemberHeader Header(const char* name, uint16_t storageCode = kStorageStored) {
  MemberHeader h{};
  std::strncpy(h.name, name, kMemberNameBytes);
  h.storageCode = storageCode;
  return h;
}

TEST(LoaderPlan, ARecordReadEndsTheLibraryOnlyWithoutACount) {
  struct {
    int read;
    int32_t count;
    RecordStep step;
  } cases[] = {
      {kRecordRead, kNoMemberCount, RecordStep::kMember},
      {kRecordRead, 3, RecordStep::kMember},
      {kRecordEnd, kNoMemberCount, RecordStep::kEnd},
      {kRecordEnd, 3, RecordStep::kCorrupted},
      {kRecordNotRecord, kNoMemberCount, RecordStep::kCorrupted},
      {kRecordNotRecord, 3, RecordStep::kCorrupted},
      {kRecordFault, kNoMemberCount, RecordStep::kDamaged},
  };
  for (const auto& c : cases) EXPECT_EQ(AfterRecordRead(c.read, c.count), c.step) << c.read << " " << c.count;
}

TEST(LoaderPlan, TheLoopTakesTheCountAsUnsigned) {
  EXPECT_TRUE(LoopReadsPlace(1, 2));
  EXPECT_FALSE(LoopReadsPlace(2, 2));
  EXPECT_FALSE(LoopReadsPlace(0, 0));
  EXPECT_TRUE(LoopReadsPlace(1000000, -5));  // 4294967291 as unsigned
}

TEST(LoaderPlan, EachMemberIsPassedOverWrittenInItsRoleOrStopsTheRun) {
  struct {
    const char* what;
    MemberHeader header;
    uint32_t place;
    MemberStep step;
    MemberRole role;
    const char* writtenAs;
  } cases[] = {
      {"the engine", Header("v32.exe", kStorageCompressed), 2, MemberStep::kWrite, MemberRole::kEngine,
       "VELMOTOR.EXE"},
      {"the engine out of its places", Header("V32.EXE"), 3, MemberStep::kWrite, MemberRole::kPlain, "V32.EXE"},
      {"the skipped member", Header("V16.EXE", 5), 1, MemberStep::kPassOver, MemberRole::kSkipped, nullptr},
      {"the splash", Header("INTRO.BMP"), 1, MemberStep::kWrite, MemberRole::kSplash, "INTRO.BMP"},
      {"data anywhere", Header("payload.dat"), 40, MemberStep::kWrite, MemberRole::kData, "payload.dat"},
      {"marked for deletion, whatever its role", Header("V16.EXE", kStorageMarkedForDeletion), 0,
       MemberStep::kStopMarked, MemberRole::kSkipped, nullptr},
      {"no plain name", Header("..\\EVIL.TXT"), 4, MemberStep::kStopNotPlain, MemberRole::kPlain, nullptr},
      {"an unknown storage code, after its file is made", Header("ODD.TXT", 5), 4, MemberStep::kStopStorage,
       MemberRole::kPlain, "ODD.TXT"},
  };
  for (const auto& c : cases) {
    const MemberPlan plan = PlanMember(c.header, c.place);
    EXPECT_EQ(plan.step, c.step) << c.what;
    EXPECT_EQ(plan.role, c.role) << c.what;
    if (c.writtenAs == nullptr) {
      EXPECT_EQ(plan.writtenAs, nullptr) << c.what;
    } else {
      EXPECT_STREQ(plan.writtenAs, c.writtenAs) << c.what;
    }
  }
}

TEST(LoaderPlan, TheEngineIsStartedFromEitherFormOfTheCommandLine) {
  RunSoFar run;
  NoteMember(run, PlanMember(Header("V16.EXE"), 0));
  EXPECT_FALSE(StartsEngine(run));
  NoteMember(run, PlanMember(Header("PAYLOAD.DAT"), 5));
  EXPECT_TRUE(StartsEngine(run));
  EXPECT_FALSE(run.engine);
  NoteMember(run, PlanMember(Header("V32.EXE"), 1));
  EXPECT_TRUE(run.engine);
}

}  // namespace
