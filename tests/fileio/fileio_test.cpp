// The checked file operations over real files: on the host over the stand-in,
// in the win32 build over the system's own file services under Wine. Only the
// quiet paths (a null context text) are taken here; the reports are in
// fileio_fatal_test.cpp and, under Wine, in tests/diag.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "diag/fatal.h"
#include "diag/memory.h"
#include "fileio/fileio.h"
#include "fileio_files.h"

namespace {

using fileio_files::Pattern;

// Never a handle the system hands out.
HANDLE BadHandle() { return reinterpret_cast<HANDLE>(static_cast<intptr_t>(0x1234)); }

// Live blocks of the checked allocator, to see that an operation gives back
// what it took.
unsigned LiveBlocks() {
  unsigned n = 0;
  // The table holds the heads of linked chains, so the blocks of each chain have to be walked to
  // be counted.
  for (MemBlockRecord* head : MemBlockTable)
    for (MemBlockRecord* r = head; r != nullptr; r = r->next) ++n;
  return n;
}

struct OpenCase {
  const char* name;
  uint32_t flags;
  bool exists;            // a file of 100 pattern bytes is there before
  // 0 is success and 1 is failure, as in the other operations here that return a status.
  int opened;             // EOpenFH's result
  int written;            // EWriteFH's result for 10 bytes, when opened
  std::string afterward;  // the file's bytes after the close; "-" for no file
};

TEST(EOpenFH, TheFlagsChooseAccessAndCreation) {
  // The old bytes run from 100 to 199 and the ten digits from 48 to 57, so no byte of one can be
  // mistaken for the other in the result.
  const std::string old = Pattern(100, 100);
  const std::string ten = "0123456789";
  // Creating without truncating leaves the old contents, so a write of 10 bytes at the start
  // replaces the first 10 and keeps the other 90. With the append bit the same write lands after
  // byte 100. In 0x180 no write access is asked for, so the file is made but the write fails and
  // it stays empty.
  const OpenCase cases[] = {
      {"binary read, missing", 0x8000, false, 1, 0, "-"},
      {"binary read, existing: no writing", 0x8000, true, 0, 1, old},
      {"the no-effect bit changes nothing", 0x8080, true, 0, 1, old},
      {"create keeps the contents", 0x8101, true, 0, 0, ten + old.substr(10)},
      {"create makes a missing file", 0x8101, false, 0, 0, ten},
      {"create and truncate empty the file", 0x8301, true, 0, 0, ten},
      {"create and truncate make a missing file", 0x8301, false, 0, 0, ten},
      {"read with create makes an empty file", 0x180, false, 0, 1, ""},
      {"read and write", 0x0002, true, 0, 0, ten + old.substr(10)},
      {"read and write wins over write only", 0x0003, true, 0, 0, ten + old.substr(10)},
      {"append writes at the end", 0x8109, true, 0, 0, old + ten},
      // No caller passes these; the truncate bit alone empties a file that
      // must exist, and bits without a meaning are ignored.
      {"truncate alone empties an existing file", 0x8201, true, 0, 0, ten},
      {"truncate alone needs the file", 0x8201, false, 1, 0, "-"},
      {"unknown bits change nothing", 0x8000 | 0x0410 | 0x2000, true, 0, 1, old},
  };
  for (const OpenCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    std::string path = dir.Path("file.bin");
    if (c.exists) WriteBytes(path, old);
    // Starts as something other than INVALID_HANDLE_VALUE, so that the check after the close shows
    // that a failed open really stored that value.
    HANDLE h = BadHandle();
    ASSERT_EQ(EOpenFH(&h, path.c_str(), c.flags, 0x80, nullptr), c.opened);
    if (c.opened == 0) {
      ASSERT_NE(h, INVALID_HANDLE_VALUE);
      uint32_t count = 0;
      EXPECT_EQ(EWriteFH(&count, 0, ten.data(), 10, h, nullptr), c.written);
      // The count is compared only after a write that succeeded; for a failed one this test makes
      // no demand on it.
      if (c.written == 0) {
        EXPECT_EQ(count, 10u);
      }
      EXPECT_EQ(ECloseFHClear(&h, path.c_str(), nullptr), 0);
    }
    // Holds on both ways here: a failed open stores the value, and ECloseFHClear puts it back
    // after a successful one.
    EXPECT_EQ(h, INVALID_HANDLE_VALUE);
    // "-" keeps a missing file apart from an empty one, whose expected text is "".
    if (c.afterward == "-") {
      EXPECT_FALSE(Exists(path));
    } else {
      EXPECT_EQ(ReadBytes(path), c.afterward);
    }
  }
}

TEST(EOpenFH, MissingAndUnopenablePathsFailQuietly) {
  ScratchDir dir;
  const std::string missingDir = dir.Path("no such dir") + "/file.bin";
  // Four ways to fail: a missing file, a missing folder, a path that is a folder, and an empty
  // name.
  const std::string paths[] = {dir.Path("missing.bin"), missingDir, dir.Dir(), ""};
  for (const std::string& path : paths) {
    HANDLE h = BadHandle();
    EXPECT_EQ(EOpenFH(&h, path.c_str(), 0x8000, 0, nullptr), 1) << path;
    EXPECT_EQ(h, INVALID_HANDLE_VALUE) << path;
  }
  HANDLE h = BadHandle();
  // A null path is an ordinary failure too, and also leaves the handle variable at
  // INVALID_HANDLE_VALUE.
  EXPECT_EQ(EOpenFH(&h, nullptr, 0x8000, 0, nullptr), 1);
  EXPECT_EQ(h, INVALID_HANDLE_VALUE);
  // Creating in a directory that does not exist fails as well.
  EXPECT_EQ(EOpenFH(&h, missingDir.c_str(), 0x8301, 0x80, nullptr), 1);
}

TEST(EGetOSErrorMsg, AfterAFailedOpenOfAMissingFileGivesTheSystemsText) {
  ScratchDir dir;
  HANDLE h;
  ASSERT_EQ(EOpenFH(&h, dir.Path("missing.bin").c_str(), 0x8000, 0, nullptr), 1);
  // Checked straight after the open, because another system call could replace the last error.
  ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  char expected[300];
  // The expected text is asked of the system itself, so the comparison does not depend on its
  // wording or language. Inserts are ignored because no arguments are given for them.
  ASSERT_GT(FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                           ERROR_FILE_NOT_FOUND, 0, expected, sizeof expected, nullptr),
            0u);
  int found = 0;
  const char* text = EGetOSErrorMsg(&found);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(found, 1);
  EXPECT_STREQ(text, expected);
  EXPECT_EQ(std::string(text).substr(std::strlen(text) - 2), "\r\n");
  // The text lives in one buffer that the next call fills again.
  EXPECT_EQ(EGetOSErrorMsg(nullptr), text);
}

TEST(EReadFH, SucceedsOnlyForTheWholeCountAndAlwaysStoresWhatWasRead) {
  ScratchDir dir;
  std::string path = dir.Path("ten.bin");
  WriteBytes(path, Pattern(10));
  HANDLE h;
  ASSERT_EQ(EOpenFH(&h, path.c_str(), 0x8000, 0, "open"), 0);
  char buffer[16] = {};
  // 99 is a count that none of the reads can give, so a count that was never stored would show.
  uint32_t count = 99;
  EXPECT_EQ(EReadFH(&count, h, buffer, 4, nullptr), 0);
  EXPECT_EQ(count, 4u);
  EXPECT_EQ(std::string(buffer, 4), Pattern(4));
  // After 4 of the 10 bytes, 6 are left. The read of 16 fails, yet it stores the 6 bytes, numbers
  // 4 to 9 of the pattern, and their count, so a caller can still use what arrived.
  EXPECT_EQ(EReadFH(&count, h, buffer, 16, nullptr), 1) << "a short read at the end";
  EXPECT_EQ(count, 6u);
  EXPECT_EQ(std::string(buffer, 6), Pattern(6, 4));
  EXPECT_EQ(EReadFH(&count, h, buffer, 16, nullptr), 1) << "nothing left";
  EXPECT_EQ(count, 0u);
  // The count may be left out; the result alone then tells of the failure.
  EXPECT_EQ(EReadFH(nullptr, h, buffer, 1, nullptr), 1);
  // Success means that the count read equals the count asked for, so a read of 0 bytes succeeds
  // even at the end of the file.
  EXPECT_EQ(EReadFH(&count, h, buffer, 0, nullptr), 0) << "nothing asked, nothing missing";
  ECloseFH(h, path.c_str(), "close");
}

TEST(BadHandles, EveryOperationFailsQuietly) {
  char buffer[8] = {};
  uint32_t count = 99;
  EXPECT_EQ(EReadFH(&count, BadHandle(), buffer, 8, nullptr), 1);
  EXPECT_EQ(count, 0u);
  // Tried without and with a drive letter: with a null context neither one may lead to a report.
  EXPECT_EQ(EWriteFH(nullptr, 0, buffer, 8, BadHandle(), nullptr), 1);
  EXPECT_EQ(EWriteFH(nullptr, 'C', buffer, 8, BadHandle(), nullptr), 1);
  EXPECT_EQ(ESeekFH(BadHandle(), 0, kSeekCurrent, "x", nullptr), kSeekFailed);
  // The last error must still be the failed move's own, so this check comes before any other
  // operation.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  uint32_t position = 0;
  EXPECT_EQ(ESeekFHVerify(&position, BadHandle(), 5, kSeekBegin, "x", nullptr), 1);
  EXPECT_EQ(position, kSeekFailed);
  EXPECT_EQ(ECloseFH(BadHandle(), "x", nullptr), 1);
  EXPECT_EQ(ECloseFH(nullptr, "x", nullptr), 1);
  // Counted before the copy, so that a block left behind on the failing path would show up as a
  // difference.
  unsigned before = LiveBlocks();
  uint32_t copied = 99;
  EXPECT_EQ(ECopyFHLen(&copied, BadHandle(), "a", BadHandle(), "b", 100, nullptr), 1);
  EXPECT_EQ(copied, 0u);
  EXPECT_EQ(LiveBlocks(), before);
}

TEST(ECloseFHClear, LeavesTheVariableClearedAlsoWhenTheCloseFails) {
  HANDLE h = BadHandle();
  // The variable is cleared whatever the close returns, so a later cleanup cannot close the same
  // handle value again.
  EXPECT_EQ(ECloseFHClear(&h, "x", nullptr), 1);
  EXPECT_EQ(h, INVALID_HANDLE_VALUE);
  // The cleared value names the process itself to Win32, whose close is a
  // harmless success: clearing twice is no fault.
  EXPECT_EQ(ECloseFHClear(&h, "x", nullptr), 0);
  EXPECT_EQ(h, INVALID_HANDLE_VALUE);
}

TEST(ESeekFH, MovesFromEachOriginAndAnswersPositionAndSize) {
  ScratchDir dir;
  std::string path = dir.Path("hundred.bin");
  WriteBytes(path, Pattern(100));
  HANDLE h;
  ASSERT_EQ(EOpenFH(&h, path.c_str(), 0x8000, 0, "open"), 0);
  // A move of 0 from the current position asks where the file stands, and a move of 0 from the end
  // gives its size. The moves after that build on each other: 40 from the start, then 5 more,
  // makes 45.
  EXPECT_EQ(ESeekFH(h, 0, kSeekCurrent, path.c_str(), "t"), 0u);
  EXPECT_EQ(ESeekFH(h, 0, kSeekEnd, path.c_str(), "t"), 100u);
  EXPECT_EQ(ESeekFH(h, 40, kSeekBegin, path.c_str(), "t"), 40u);
  EXPECT_EQ(ESeekFH(h, 5, kSeekCurrent, path.c_str(), "t"), 45u);
  EXPECT_EQ(ESeekFH(h, 7, 9, path.c_str(), "t"), 7u) << "an unknown origin counts as 0";
  char byte = 0;
  // Reads a byte to show that the file really stands at 7 and that the answer was not just
  // computed. Byte 7 of the pattern has the value 7.
  ASSERT_EQ(EReadFH(nullptr, h, &byte, 1, "t"), 0);
  EXPECT_EQ(byte, Pattern(8)[7]);
  ECloseFH(h, path.c_str(), "close");
}

TEST(ESeekFHVerify, ARelativeMovePastTheEndSucceeds) {
  ScratchDir dir;
  std::string path = dir.Path("hundred.bin");
  WriteBytes(path, Pattern(100));
  HANDLE h;
  ASSERT_EQ(EOpenFH(&h, path.c_str(), 0x8000, 0, "open"), 0);
  uint32_t position = 0;
  EXPECT_EQ(ESeekFHVerify(&position, h, 90, kSeekBegin, path.c_str(), nullptr), 0);
  EXPECT_EQ(position, 90u);
  // 90 + 1000 = 1090 lies far beyond the 100 bytes of the file. That is no error for a move; only
  // the read further down notices that nothing is there.
  EXPECT_EQ(ESeekFHVerify(&position, h, 1000, kSeekCurrent, path.c_str(), nullptr), 0);
  EXPECT_EQ(position, 1090u);
  // Measured from the end, so the place reached before does not matter: 100 + 10 = 110. The
  // position is not asked for here, so the next line looks it up.
  EXPECT_EQ(ESeekFHVerify(nullptr, h, 10, kSeekEnd, path.c_str(), nullptr), 0);
  EXPECT_EQ(ESeekFH(h, 0, kSeekCurrent, path.c_str(), nullptr), 110u);
  uint32_t count = 9;
  char byte;
  EXPECT_EQ(EReadFH(&count, h, &byte, 1, nullptr), 1);
  EXPECT_EQ(count, 0u);
  ECloseFH(h, path.c_str(), "close");
}

TEST(ESeekFH, AMoveThatWouldPass4GiBFails) {
  // Positions are 32-bit: a forward move beyond 4 GiB must not come back as
  // the low half of the position it reached.
  ScratchDir dir;
  std::string path = dir.Path("small.bin");
  WriteBytes(path, Pattern(100));
  HANDLE h;
  ASSERT_EQ(EOpenFH(&h, path.c_str(), 0x8000, 0, "open"), 0);
  ASSERT_EQ(ESeekFH(h, 0x20, kSeekBegin, path.c_str(), "t"), 0x20u);
  // 0x20 + 0xFFFFFFF0 = 0x100000010, whose low half 0x10 would look like a good position. The
  // distance is not taken as -16 either, which would lead to the same 0x10.
  EXPECT_EQ(ESeekFH(h, 0xFFFFFFF0u, kSeekCurrent, path.c_str(), nullptr), kSeekFailed);
  // From the end the sum is 0x64 + 0xFFFFFFF0 = 0x100000054, with a low half of 0x54 that would
  // look just as good.
  EXPECT_EQ(ESeekFH(h, 0xFFFFFFF0u, kSeekEnd, path.c_str(), nullptr), kSeekFailed);
  uint32_t position = 0;
  EXPECT_EQ(ESeekFHVerify(&position, h, 0xFFFFFFF0u, kSeekEnd, path.c_str(), nullptr), 1);
  EXPECT_EQ(position, kSeekFailed);
  ECloseFH(h, path.c_str(), "close");
}

class CopyTest : public ::testing::Test {
 protected:
  // The source is longer than two chunks of 512, which the tests with little memory need. Live
  // blocks are counted last, so that whatever the opens may hold is not charged to the copy.
  void SetUp() override {
    sourcePath = dir.Path("source.bin");
    destPath = dir.Path("dest.bin");
    WriteBytes(sourcePath, Pattern(1300));
    ASSERT_EQ(EOpenFH(&source, sourcePath.c_str(), 0x8000, 0, "open"), 0);
    ASSERT_EQ(EOpenFH(&dest, destPath.c_str(), 0x8301, 0x80, "open"), 0);
    blocksBefore = LiveBlocks();
  }
  void TearDown() override {
    EXPECT_EQ(LiveBlocks(), blocksBefore) << "the copy buffer is given back";
    // The heap is a global setting, so it is put back here for the tests that follow.
    SetMemHeap(nullptr);
    ECloseFHClear(&source, sourcePath.c_str(), nullptr);
    // A test that called Copied() has closed this handle already. The variable is then cleared,
    // and closing a cleared one is a success, so this may run in either case.
    ECloseFHClear(&dest, destPath.c_str(), nullptr);
  }
  uint32_t Position(HANDLE h) { return ESeekFH(h, 0, kSeekCurrent, "", "t"); }
  // Closes the destination before its bytes are read back, so a test has to ask for Position(dest)
  // first and cannot write to it afterwards.
  std::string Copied() {
    ECloseFHClear(&dest, destPath.c_str(), "close");
    return ReadBytes(destPath);
  }

  ScratchDir dir;
  std::string sourcePath, destPath;
  // Cleared from the start, because TearDown also runs when SetUp stops halfway and must then find
  // values that it can close.
  HANDLE source = INVALID_HANDLE_VALUE, dest = INVALID_HANDLE_VALUE;
  unsigned blocksBefore = 0;
};

TEST_F(CopyTest, ALengthOfZeroCopiesNothing) {
  uint32_t copied = 99;
  // A length of 0 is taken literally; copying to the end has a value of its own, kCopyToEnd.
  EXPECT_EQ(ECopyFHLen(&copied, source, sourcePath.c_str(), dest, destPath.c_str(), 0, "unable"), 0);
  EXPECT_EQ(copied, 0u);
  EXPECT_EQ(Copied(), "");
}

TEST_F(CopyTest, CopiesTheLengthFromTheSourcesCurrentPosition) {
  // The copy neither rewinds the source nor puts it back: it starts at 100 and leaves the file at
  // 100 + 700 = 800. Comparing with the pattern from 100 on would expose a copy that began
  // elsewhere.
  ESeekFH(source, 100, kSeekBegin, "", "t");
  uint32_t copied = 0;
  EXPECT_EQ(ECopyFHLen(&copied, source, sourcePath.c_str(), dest, destPath.c_str(), 700, "unable"),
            0);
  EXPECT_EQ(copied, 700u);
  EXPECT_EQ(Position(source), 800u);
  EXPECT_EQ(Position(dest), 700u);
  EXPECT_EQ(Copied(), Pattern(700, 100));
}

TEST_F(CopyTest, ToTheEndCopiesWhatRemainsOfTheSource) {
  ESeekFH(source, 300, kSeekBegin, "", "t");
  uint32_t copied = 0;
  // The length is worked out from where the source stands: 1300 - 300 = 1000 bytes.
  EXPECT_EQ(ECopyFHLen(&copied, source, sourcePath.c_str(), dest, destPath.c_str(), kCopyToEnd,
                       "unable"),
            0);
  EXPECT_EQ(copied, 1000u);
  EXPECT_EQ(Position(source), 1300u);
  EXPECT_EQ(Copied(), Pattern(1000, 300));
}

TEST_F(CopyTest, ToTheEndFromBeyondTheEndCopiesNothing) {
  // 5000 lies beyond the 1300 bytes. An unsigned 1300 - 5000 would wrap to a huge length, so this
  // case has to count as nothing left, and it is a success.
  ESeekFH(source, 5000, kSeekBegin, "", "t");
  uint32_t copied = 99;
  EXPECT_EQ(ECopyFHLen(&copied, source, sourcePath.c_str(), dest, destPath.c_str(), kCopyToEnd,
                       nullptr),
            0);
  EXPECT_EQ(copied, 0u);
  EXPECT_EQ(Copied(), "");
}

// A heap that grants at most 600 bytes: the copy works in chunks of 512.
void* SmallCalloc(size_t count, size_t size) {
  // Judges the total size of the block, so 1 x 600 is granted and a larger request gets null, as
  // if memory had run out.
  return count * size <= 600 ? calloc(count, size) : nullptr;
}
constexpr MemHeap kSmallHeap = {SmallCalloc, free};

TEST_F(CopyTest, WhenMemoryIsShortItCopiesInSmallerChunks) {
  SetMemHeap(&kSmallHeap);
  uint32_t copied = 0;
  // 1300 bytes go in chunks of 512, 512 and 276, so the last read has to ask for the remainder
  // only: a full 512 would come up short and fail.
  EXPECT_EQ(ECopyFHLen(&copied, source, sourcePath.c_str(), dest, destPath.c_str(), 1300, "unable"),
            0);
  EXPECT_EQ(copied, 1300u);
  EXPECT_EQ(Copied(), Pattern(1300));
}

TEST_F(CopyTest, AShortSourceStopsTheCopyAfterTheWholeChunksWritten) {
  SetMemHeap(&kSmallHeap);
  uint32_t copied = 0;
  // The third read finds only 1300 - 1024 = 276 of its 512 bytes. These are dropped and not
  // written, so the count and the destination agree at 1024.
  EXPECT_EQ(ECopyFHLen(&copied, source, sourcePath.c_str(), dest, destPath.c_str(), 2000, nullptr),
            1);
  EXPECT_EQ(copied, 1024u);  // two chunks of 512; the third read came up short
  EXPECT_EQ(Copied(), Pattern(1024));
}

TEST_F(CopyTest, AFailedWriteStopsTheCopy) {
  uint32_t copied = 99;
  // The read succeeds and the write fails, so the count of 0 shows that bytes are counted once
  // they are written, not when they are read.
  EXPECT_EQ(ECopyFHLen(&copied, source, sourcePath.c_str(), BadHandle(), "bad", 100, nullptr), 1);
  EXPECT_EQ(copied, 0u);
}

TEST(GetDriveFreeBytes, ADriveWithMoreThan2GiBFreeGives2147483647) {
#ifdef _WIN32
  const char* root = "Z:\\";  // Wine's drive Z: is the machine's /
#else
  const char* root = "/";  // every drive of the host stand-in is /
#endif
  std::error_code error;
  // With the error variable a failure is stored and not thrown, so the test can be skipped instead
  // of ending in an exception.
  auto space = std::filesystem::space(root, error);
  if (error || space.available <= 2147483647u) GTEST_SKIP() << "needs more than 2 GiB free on /";
  // C: is the Wine prefix's own folder, on the same disk as /.
  for (char letter : {'Z', 'z', 'C', 'c'}) {
    uint32_t bytes = 0;
    ASSERT_EQ(GetDriveFreeBytes(&bytes, letter), 0) << letter;
    EXPECT_EQ(bytes, 2147483647u) << letter;
  }
  // These are the figures of the last query in the loop. They are kept beside the bounded byte
  // count, which alone would not show how large the drive is.
  EXPECT_GT(lastDriveFigures.freeClusters, 0u);
  EXPECT_GT(lastDriveFigures.bytesPerSector, 0u);
}

TEST(GetDriveFreeBytes, AFailedQueryLeavesThePlaceAlone) {
  uint32_t bytes = 4242;
  // '1' is no drive letter, so the query fails with the system's own services too, without figures
  // set by hand.
  EXPECT_EQ(GetDriveFreeBytes(&bytes, '1'), 1);
  EXPECT_EQ(bytes, 4242u);
}

}  // namespace
