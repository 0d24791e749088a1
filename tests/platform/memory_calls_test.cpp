// The global memory calls that the bitmap reader uses, with handles good and
// bad: a bad handle is refused, never read.
#include <gtest/gtest.h>

#include <cstring>

#include "winapi.h"

namespace {

// Runs the Global calls through a block's life, each test making and freeing its own block. A
// movable block's handle is not its address, so bytes are written and read through the pointer
// that GlobalLock returns, and only while the block is locked. GlobalFree reports success by
// returning null.
TEST(GlobalMemory, AMovableBlockIsZeroFilledAndLockedByCount) {
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 100);
  ASSERT_NE(block, nullptr);
  EXPECT_GE(GlobalSize(block), 100u);
  auto* bytes = static_cast<unsigned char*>(GlobalLock(block));
  ASSERT_NE(bytes, nullptr);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(bytes[i], 0) << i;
  std::memset(bytes, 0xAB, 100);
  ASSERT_NE(GlobalLock(block), nullptr);  // a second lock
  EXPECT_TRUE(GlobalUnlock(block));       // still locked once
  EXPECT_FALSE(GlobalUnlock(block));      // now unlocked
  EXPECT_EQ(GlobalFree(block), nullptr);
}

TEST(GlobalMemory, AReallocationKeepsTheBytesAndZeroesTheNewOnes) {
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 16);
  ASSERT_NE(block, nullptr);
  std::memset(GlobalLock(block), 0x5A, 16);
  GlobalUnlock(block);
  // The call may return another handle, so only grown is used from here on. The zero flag covers
  // just the 48 bytes gained.
  HGLOBAL grown = GlobalReAlloc(block, 64, GMEM_MOVEABLE | GMEM_ZEROINIT);
  ASSERT_NE(grown, nullptr);
  auto* bytes = static_cast<unsigned char*>(GlobalLock(grown));
  for (int i = 0; i < 16; ++i) EXPECT_EQ(bytes[i], 0x5A) << i;
  for (int i = 16; i < 64; ++i) EXPECT_EQ(bytes[i], 0) << i;
  GlobalUnlock(grown);
  EXPECT_EQ(GlobalFree(grown), nullptr);
}

TEST(GlobalMemory, BadHandlesAreRefused) {
  HGLOBAL freed = GlobalAlloc(GMEM_MOVEABLE, 8);
  ASSERT_EQ(GlobalFree(freed), nullptr);
  // No allocation comes between the free and these calls, since a new block could be given the
  // same handle value.
  for (HGLOBAL bad : {static_cast<HGLOBAL>(nullptr), freed}) {
    EXPECT_EQ(GlobalLock(bad), nullptr);
    EXPECT_FALSE(GlobalUnlock(bad));
    EXPECT_EQ(GlobalSize(bad), 0u);
  }
}

}  // namespace
