// The checked allocator: sizes it grants and refuses, the block table and its
// chains, the checks on free, and the best-size search over a heap that grants
// only so much.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "diag/memory.h"
#include "winapi.h"

namespace {

using Exactly = ::testing::Matcher<const std::string&>;

// Exercises the allocator through EMemCalloc, EMemCallocBestSize and EMemFree, and looks into its
// block table with MemBlockFind. SetMemHeap swaps in heaps made for the purpose: LimitedHeap
// refuses large requests, OneChainHeap forces hash collisions. The heap in use and the table are
// process-wide, so tests that change the heap in the parent put it back with SetMemHeap(nullptr),
// and blocks allocated there are freed again. Calls expected to be fatal run in a death test's
// child.
Exactly MemoryBox(const std::string& callingFunction, const std::string& message) {
  return Exactly("vELMORAN Memory Error\nFatal internal memory error: " + message +
                 "\nCalling Function: " + callingFunction + "\n");
}

// A heap that grants blocks up to a limit and notes every size asked for.
struct LimitedHeap {
  // The largest size granted, itself included. The fixture does not reset it, so each test sets
  // its own.
  static inline size_t limit = 0;
  static inline std::vector<size_t> asked;
  // The size is noted before the decision, so refused requests appear in the list too.
  static void* Calloc(size_t count, size_t size) {
    asked.push_back(count * size);
    return count * size <= limit ? std::calloc(count, size) : nullptr;
  }
  // Gives only the two block functions. The best-size test counts on this: its expected lists hold
  // block sizes and none for the records.
  static constexpr MemHeap heap = {Calloc, std::free};
};

class LimitedHeapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The list is static and would otherwise carry over the sizes of the test before.
    LimitedHeap::asked.clear();
    SetMemHeap(&LimitedHeap::heap);
  }
  // Without this, later tests would still be held to the last limit.
  void TearDown() override { SetMemHeap(nullptr); }
};

TEST(EMemCalloc, GivesAZeroFilledRecordedBlockOfCountTimesSize) {
  struct Size {
    uint32_t count, size;
  };
  // 65534 bytes is the largest block allowed, reached here as 1 x 65534, 65534 x 1 and 2 x 32767.
  for (Size s : {Size{3, 260}, Size{1, 65534}, Size{65534, 1}, Size{1, 1}, Size{2, 32767}}) {
    unsigned char* block = nullptr;
    ASSERT_EQ(EMemCalloc(&block, s.count, s.size, "test"), 0);
    ASSERT_NE(block, nullptr);
    uint32_t n = s.count * s.size;
    for (uint32_t i = 0; i < n; ++i) ASSERT_EQ(block[i], 0) << i;
    MemBlockRecord* record = nullptr;
    ASSERT_EQ(MemBlockFind(block, &record, nullptr), 0);
    EXPECT_EQ(record->size, n);
    EXPECT_EQ(record->kind, 0);
    EXPECT_EQ(record->block, block);
    // EMemFree takes the address of the pointer, so it can set the caller's copy to null.
    EMemFree(&block);
    EXPECT_EQ(block, nullptr);
  }
}

// The size is judged on the full product. In 32 bits 65536 x 65536 would wrap to 0 and be reported
// as an empty block, and 0xFFFFFFFF squared would wrap to 1 and pass. These reports name
// EMemCalloc itself, not the "caller" handed in.
TEST(EMemCallocDeathTest, RefusesBlocksOf65535BytesOrMoreAndEmptyBlocks) {
  struct Refused {
    uint32_t count, size;
    const char* message;
  };
  const Refused cases[] = {
      {1, 65535, "Internal memory error: Block too large to allocate"},
      {2, 32768, "Internal memory error: Block too large to allocate"},
      {65536, 65536, "Internal memory error: Block too large to allocate"},  // no wrap to 0
      {0xFFFFFFFFu, 0xFFFFFFFFu, "Internal memory error: Block too large to allocate"},
      {0, 5, "Internal memory error: Attempted to allocate zero-len block"},
      {5, 0, "Internal memory error: Attempted to allocate zero-len block"},
  };
  for (const Refused& c : cases) {
    void* block = nullptr;
    EXPECT_EXIT(EMemCalloc(&block, c.count, c.size, "caller"), ::testing::ExitedWithCode(1),
                MemoryBox("EMemCalloc", c.message))
        << c.count << " x " << c.size;
  }
}

TEST_F(LimitedHeapTest, WithoutACallingFunctionANoMemoryResultLeavesThePlaceAlone) {
  LimitedHeap::limit = 100;
  // A recognizable value that is never dereferenced; a failed call must neither overwrite it nor
  // set it to null.
  void* sentinel = reinterpret_cast<void*>(0x5A5A);
  void* place = sentinel;
  EXPECT_EQ(EMemCalloc(&place, 1, 101, nullptr), 1);
  EXPECT_EQ(place, sentinel);
}

// The last argument decides how a lack of memory ends: null gives the result 1, a name gives a
// fatal box with that name as the calling function.
TEST_F(LimitedHeapTest, WithACallingFunctionNoMemoryIsFatalAndNamesIt) {
  LimitedHeap::limit = 100;
  void* place = nullptr;
  EXPECT_EXIT(EMemCalloc(&place, 1, 101, "press 2"), ::testing::ExitedWithCode(1),
              MemoryBox("press 2", "Out of memory in EMemCalloc"));
}

TEST(EMemCallocDeathTest, NoMemoryForTheRecordIsAFatalError) {
  // The third and fourth functions serve the records. The block itself is granted here and only
  // its record fails, which ends in the plain error box, not the memory one.
  static constexpr MemHeap noRecords = {
      std::calloc, std::free, [](size_t, size_t) -> void* { return nullptr; }, std::free};
  void* place = nullptr;
  EXPECT_EXIT(
      {
        SetMemHeap(&noRecords);
        EMemCalloc(&place, 1, 10, "caller");
      },
      ::testing::ExitedWithCode(1), Exactly("Tarvex Error\ns_calloc:new_block\n"));
}

TEST(MemBlockHash, MixesTheLowFourAddressBytes) {
  struct HashCase {
    uintptr_t address;
    unsigned chain;
  };
  // The weights are 64, 16, 4 and 1 from the lowest byte up, modulo 211. So 4 gives 256 % 211 =
  // 45, 0x12345678 gives 9282 % 211 = 209, and four bytes of 255 give 85 * 255 = 21675, chain 153.
  const HashCase cases[] = {
      {0x00000000u, 0},
      {0x00000001u, 64},
      {0x00000100u, 16},
      {0x00010000u, 4},
      {0x01000000u, 1},
      {0x00000004u, 256 % 211},
      {0x12345678u, (64 * 0x78 + 16 * 0x56 + 4 * 0x34 + 0x12) % 211},
      {0xFFFFFFFFu, (85 * 255) % 211},
  };
  for (const HashCase& c : cases)
    EXPECT_EQ(MemBlockHash(reinterpret_cast<void*>(c.address)), c.chain) << std::hex << c.address;
  if constexpr (sizeof(uintptr_t) > 4) {
    // A 64-bit address: its upper half plays no part.
    uintptr_t wide = (static_cast<uintptr_t>(0xABCDu) << 32) | 0x12345678u;
    EXPECT_EQ(MemBlockHash(reinterpret_cast<void*>(wide)),
              MemBlockHash(reinterpret_cast<void*>(uintptr_t{0x12345678u})));
  }
}

// A heap that hands out blocks of one arena whose addresses all fall into the
// same chain, so that the chain's order can be examined.
struct OneChainHeap {
  alignas(16) static inline unsigned char arena[1 << 20];
  // Offset of the next candidate. It only grows, so no address is handed out twice.
  static inline size_t next = 0;
  static inline unsigned chain = 0;
  // Steps through the arena 16 bytes at a time until an address hashes to the wanted chain, then
  // moves past the block so that the next one cannot overlap it. Returns null once the arena is
  // used up.
  static void* Calloc(size_t count, size_t size) {
    for (; next + count * size < sizeof arena; next += 16) {
      void* candidate = arena + next;
      if (MemBlockHash(candidate) != chain) continue;
      next += 16 + count * size;
      std::memset(candidate, 0, count * size);
      return candidate;
    }
    return nullptr;
  }
  // Arena memory did not come from malloc, so it must not reach std::free.
  static void Free(void*) {}
  static constexpr MemHeap heap = {Calloc, Free};
};

TEST(MemBlockTable, BlocksOfOneChainStayFindableWhicheverIsFreedFirst) {
  // Must be set before the first allocation; taking the arena's own start as the model means that
  // offset 0 already matches.
  OneChainHeap::chain = MemBlockHash(OneChainHeap::arena);
  SetMemHeap(&OneChainHeap::heap);
  void *older = nullptr, *newer = nullptr, *newest = nullptr;
  ASSERT_EQ(EMemCalloc(&older, 1, 8, "t"), 0);
  ASSERT_EQ(EMemCalloc(&newer, 1, 8, "t"), 0);
  ASSERT_EQ(EMemCalloc(&newest, 1, 8, "t"), 0);
  ASSERT_EQ(MemBlockHash(older), MemBlockHash(newest));

  // Records go in at the head: newest, newer, older.
  MemBlockRecord *record = nullptr, *previous = nullptr;
  ASSERT_EQ(MemBlockFind(newest, &record, &previous), 0);
  // Record and predecessor being equal is how a caller recognizes the head, which has no record
  // before it.
  EXPECT_EQ(record, previous) << "the head is its own predecessor";
  MemBlockRecord* head = record;
  ASSERT_EQ(MemBlockFind(newer, &record, &previous), 0);
  EXPECT_EQ(previous, head);
  MemBlockRecord* middle = record;
  ASSERT_EQ(MemBlockFind(older, &record, &previous), 0);
  EXPECT_EQ(previous, middle);

  // Freeing the middle one, then the oldest, keeps the others findable.
  EMemFree(&newer);
  // EMemCheck ends the process for an unknown block, so merely returning is the proof that the
  // block is still found.
  EMemCheck(newest);
  EMemCheck(older);
  ASSERT_EQ(MemBlockFind(older, &record, &previous), 0);
  // The head must now link straight to the oldest record, past the one removed.
  EXPECT_EQ(previous, head);
  EMemFree(&older);
  EMemCheck(newest);
  EMemFree(&newest);
  // EMemFree has set newest to null, so this looks up null: the result is 1 and both outputs are
  // cleared.
  EXPECT_EQ(MemBlockFind(newest, &record, &previous), 1);
  EXPECT_EQ(record, nullptr);
  EXPECT_EQ(previous, nullptr);
  // Comes after the last free, so that the arena's blocks are released while their own heap is in
  // place.
  SetMemHeap(nullptr);
}

TEST(MemBlockFind, AnAddressNeverHandedOutIsNotFound) {
  int local = 0;
  // Both outputs start out non-null, so the checks below show that a failed search clears them.
  MemBlockRecord* record = reinterpret_cast<MemBlockRecord*>(&local);
  MemBlockRecord* previous = record;
  EXPECT_EQ(MemBlockFind(&local, &record, &previous), 1);
  EXPECT_EQ(record, nullptr);
  EXPECT_EQ(previous, nullptr);
}

// Two checks take part. A null place, or a place holding null, stops in __EMemFree; a non-null
// address without a record gets past that and stops in __EMemCheck. Freeing twice through one
// place therefore meets the first check, and freeing through a copy the second.
TEST(EMemFreeDeathTest, MisusesAreCaughtAndNamed) {
  EXPECT_EXIT(
      {
        void* block = nullptr;
        EMemCalloc(&block, 1, 32, "t");
        EMemFree(&block);
        EMemFree(&block);  // the place now holds null
      },
      ::testing::ExitedWithCode(1), MemoryBox("__EMemFree", "Attempt to free unallocated memory"));
  EXPECT_EXIT(
      {
        void* block = nullptr;
        EMemCalloc(&block, 1, 32, "t");
        void* copy = block;
        EMemFree(&block);
        EMemFree(&copy);  // a second copy of the old reference
      },
      ::testing::ExitedWithCode(1),
      MemoryBox("__EMemCheck", "Memory check failed, block not allocated by EMemCalloc()"));
  EXPECT_EXIT(
      {
        int local = 0;
        void* foreign = &local;
        EMemFree(&foreign);
      },
      ::testing::ExitedWithCode(1),
      MemoryBox("__EMemCheck", "Memory check failed, block not allocated by EMemCalloc()"));
  EXPECT_EXIT(EMemFree(static_cast<void**>(nullptr)), ::testing::ExitedWithCode(1),
              MemoryBox("__EMemFree", "Attempt to free unallocated memory"));
}

TEST(EMemCheckDeathTest, NullAndForeignBlocksAreFatal) {
  EXPECT_EXIT(EMemCheck(nullptr), ::testing::ExitedWithCode(1),
              MemoryBox("__EMemCheck", "Block checking called on a NULL pointer"));
  static char notFromTheAllocator[4];
  EXPECT_EXIT(EMemCheck(notFromTheAllocator), ::testing::ExitedWithCode(1),
              MemoryBox("__EMemCheck", "Memory check failed, block not allocated by EMemCalloc()"));
}

TEST_F(LimitedHeapTest, BestSizeHalvesFromTheMaximumUntilABlockIsGranted) {
  struct BestCase {
    size_t limit;
    uint32_t minimum, maximum;
    std::vector<size_t> tried;
    uint32_t obtained;
  };
  // Halving rounds down (1875 to 937) and never goes below the minimum: with a limit of 600, 960
  // is refused, 480 would be under 512, so 512 is tried last. Where the halving lands on the
  // minimum, as in 4000, 2000, 1000, that size is asked for once.
  const BestCase cases[] = {
      {1000, 512, 30720, {30720, 15360, 7680, 3840, 1920, 960}, 960},
      {600, 512, 30720, {30720, 15360, 7680, 3840, 1920, 960, 512}, 512},
      {600, 512, 30000, {30000, 15000, 7500, 3750, 1875, 937, 512}, 512},
      {65534, 512, 30000, {30000}, 30000},
      {1024, 1024, 1024, {1024}, 1024},
      {1000, 1000, 4000, {4000, 2000, 1000}, 1000},  // the halving meets the minimum
  };
  for (const BestCase& c : cases) {
    LimitedHeap::limit = c.limit;
    // SetUp clears the list once per test, not once per case.
    LimitedHeap::asked.clear();
    void* block = nullptr;
    uint32_t obtained = 0;
    ASSERT_EQ(EMemCallocBestSize(&block, c.minimum, c.maximum, &obtained, "FIND"), 0);
    EXPECT_EQ(LimitedHeap::asked, c.tried) << "limit " << c.limit;
    EXPECT_EQ(obtained, c.obtained);
    MemBlockRecord* record = nullptr;
    ASSERT_EQ(MemBlockFind(block, &record, nullptr), 0);
    // The record holds the size granted, not the maximum asked for.
    EXPECT_EQ(record->size, c.obtained);
    EMemFree(&block);
  }
}

// Here the name stands alone as the text of the plain error box, unlike EMemCalloc, which names
// its caller in the memory box.
TEST_F(LimitedHeapTest, BestSizeWithoutEvenTheMinimumReturns1OrReportsTheName) {
  LimitedHeap::limit = 100;
  void* sentinel = reinterpret_cast<void*>(0x77);
  void* block = sentinel;
  uint32_t obtained = 0;
  EXPECT_EQ(EMemCallocBestSize(&block, 512, 30720, &obtained, nullptr), 1);
  EXPECT_EQ(block, sentinel);
  EXPECT_EXIT(EMemCallocBestSize(&block, 512, 30720, &obtained, "ECopyFHLen"),
              ::testing::ExitedWithCode(1), Exactly("Tarvex Error\nECopyFHLen\n"));
}

}  // namespace
