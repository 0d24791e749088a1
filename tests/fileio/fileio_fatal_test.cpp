// The checked file operations' reports, on the host: each message whole, as
// the host's MessageBoxA writes it ("title\ntext\n"), and exit code 1; and the
// free-space figures of drives set by hand.
#include <gtest/gtest.h>

#include <string>

#include "diag/fatal.h"
#include "fileio/fileio.h"
#include "fileio_files.h"
#include "winapi.h"

namespace {

using fileio_files::Pattern;
using Exactly = ::testing::Matcher<const std::string&>;

// Held as a std::string so that the expected messages can be joined with +.
const std::string kPrefix = InstallErrorPrefix;

// An explicit matcher compares the whole of the child's error output for equality. A plain string
// given to EXPECT_EXIT would be a regular expression found anywhere in the output, and the
// backslashes and parentheses in these messages would take on a special meaning.
Exactly Box(const std::string& text) { return Exactly("Tarvex Error\n" + text + "\n"); }

HANDLE BadHandle() { return reinterpret_cast<HANDLE>(static_cast<intptr_t>(0x1234)); }

TEST(EOpenFHDeathTest, TextModeIsRefusedWhateverTheContext) {
  HANDLE h;
  // The cast gives both list elements one type, without which the loop's list could not be
  // deduced. A null context silences other failures, but not this one.
  for (const char* context : {static_cast<const char*>(nullptr), "WinMain()"}) {
    // The %s in the path has to come out unchanged, which shows that the path is not itself used
    // as a format.
    EXPECT_EXIT(EOpenFH(&h, "C:\\100%s\\a.txt", 0x4000, 0, context), ::testing::ExitedWithCode(1),
                Box(kPrefix + "\nText mode not supported for file C:\\100%s\\a.txt"));
  }
}

TEST(EOpenFHDeathTest, AFailedOpenNamesThePathTheContextAndTheSystemsReason) {
  ScratchDir dir;
  std::string missing = dir.Path("missing%d.bin");
  HANDLE h;
  // The statement runs in a child process, so the exit does not end the test and h stays unset
  // here. The context and the system's reason follow each other without a separator, so a context
  // that should stand apart must bring its own.
  EXPECT_EXIT(EOpenFH(&h, missing.c_str(), 0x8000, 0, "WinMain()"), ::testing::ExitedWithCode(1),
              Box(kPrefix + "\nUnable to open file: " + missing +
                  "\n\nWinMain()The system cannot find the file specified.\r\n"));
  // A missing folder gives another reason than a missing file, so the text must come from the
  // error of this very open.
  std::string inMissingDir = dir.Path("nodir") + "/x.bin";
  EXPECT_EXIT(EOpenFH(&h, inMissingDir.c_str(), 0x8301, 0x80, "WinMain: opening output file"),
              ::testing::ExitedWithCode(1),
              Box(kPrefix + "\nUnable to open file: " + inMissingDir +
                  "\n\nWinMain: opening output fileThe system cannot find the path specified.\r\n"));
}

TEST(EOpenFHDeathTest, AMessageLongerThanTheBufferIsCutAt499Characters) {
  // The path alone has 9 + 600 = 609 characters, so the cut at 499 falls before its end, and
  // neither the context nor the system's reason is shown.
  std::string longPath = "/no/such/" + std::string(600, 'p');
  HANDLE h;
  std::string whole = kPrefix + "\nUnable to open file: " + longPath;
  EXPECT_EXIT(EOpenFH(&h, longPath.c_str(), 0x8000, 0, "WinMain()"), ::testing::ExitedWithCode(1),
              Box(whole.substr(0, 499)));
}

TEST(EReadFHDeathTest, AShortReadNamesTheContext) {
  ScratchDir dir;
  std::string path = dir.Path("ten.bin");
  WriteBytes(path, Pattern(10));
  HANDLE h;
  ASSERT_EQ(EOpenFH(&h, path.c_str(), 0x8000, 0, "open"), 0);
  char buffer[20];
  // Ten bytes are there and twenty are asked for: a short read counts as a failure. The null first
  // argument says that the count is not wanted.
  EXPECT_EXIT(EReadFH(nullptr, h, buffer, 20, "reading the member record"),
              ::testing::ExitedWithCode(1),
              Box(kPrefix + "\nUnable to read file\nreading the member record"));
  // A read that fails outright gives the same report as a short one; the system's reason appears
  // in neither.
  EXPECT_EXIT(EReadFH(nullptr, BadHandle(), buffer, 1, "bad"), ::testing::ExitedWithCode(1),
              Box(kPrefix + "\nUnable to read file\nbad"));
}

struct WriteCase {
  const char* name;
  // 0 stands for no drive letter and leaves out the sentence about free space. A lower-case letter
  // is shown in upper case.
  char drive;
  HostDiskFigures figures;
  std::string tail;  // after the context, the blank line and the system's reason
};

TEST(EWriteFHDeathTest, AFailedWriteShowsTheContextTheReasonAndTheDriveWhenItIsFull) {
  ScratchDir dir;
  std::string path = dir.Path("readonly.bin");
  WriteBytes(path, Pattern(10));
  HANDLE h;
  // The handle cannot write, so every case fails with the same reason, and only the figures decide
  // whether the drive is mentioned.
  ASSERT_EQ(EOpenFH(&h, path.c_str(), 0x8000, 0, "open"), 0);  // read access only
  const std::string reason = "\n\nAccess is denied.\r\n";
  // With one sector per cluster and one byte per sector, the third figure is the number of free
  // bytes. For a write of 10 bytes, 10 free are enough and 9 are not. The first case has only 5
  // free, but no letter to ask about.
  const WriteCase cases[] = {
      {"no drive letter", 0, {1, 1, 5, 100, FALSE}, ""},
      {"exactly as many free bytes as the count", 'c', {1, 1, 10, 100, FALSE}, ""},
      {"fewer free bytes than the count", 'c', {1, 1, 9, 100, FALSE},
       "Drive C: only has 9 bytes free, and this installation program must write 10 bytes to "
       "continue."},
      {"a drive that cannot be asked counts as full", 'd', {0, 0, 0, 0, TRUE},
       "Drive D: only has 0 bytes free, and this installation program must write 10 bytes to "
       "continue."},
  };
  for (const WriteCase& c : cases) {
    EXPECT_EXIT(
        {
          HostSetDiskFigures(&c.figures);
          EWriteFH(nullptr, c.drive, "0123456789", 10, h, "WinMain: writing output file");
        },
        ::testing::ExitedWithCode(1), Box("WinMain: writing output file" + reason + c.tail))
        << c.name;
  }
}

TEST(ESeekFHDeathTest, AFailedMoveNamesTheFileAndTheSystemsReason) {
  // The context "skipping" does not show up in the message: for a seek it only decides that a
  // failure is reported at all.
  EXPECT_EXIT(ESeekFH(BadHandle(), 10, kSeekCurrent, "C:\\SETUP.EXE", "skipping"),
              ::testing::ExitedWithCode(1),
              Box(kPrefix + "\nUnable to seek within file \"C:\\SETUP.EXE\"\n\nThe handle is invalid.\r\n"));
  // ESeekFHVerify hands its message to the move, which reports first.
  EXPECT_EXIT(ESeekFHVerify(nullptr, BadHandle(), 10, kSeekBegin, "a.bin",
                            "WinMain: Error skipping data within input file"),
              ::testing::ExitedWithCode(1),
              Box(kPrefix + "\nUnable to seek within file \"a.bin\"\n\nThe handle is invalid.\r\n"));
}

TEST(ECloseFHDeathTest, AFailedCloseNamesTheFileAndTheContext) {
  HANDLE h = BadHandle();
  // The context gets a line of its own here, and the system's reason is not given.
  EXPECT_EXIT(ECloseFHClear(&h, "C:\\TEMP\\mutex.sfx", "Unable to close mutex file"),
              ::testing::ExitedWithCode(1),
              Box(kPrefix + "\nUnable to close file: C:\\TEMP\\mutex.sfx\nUnable to close mutex file"));
}

TEST(ECopyFHLenDeathTest, AShortSourceIsReportedByItsRead) {
  ScratchDir dir;
  std::string source = dir.Path("source.bin"), dest = dir.Path("dest.bin");
  WriteBytes(source, Pattern(100));
  HANDLE in, out;
  ASSERT_EQ(EOpenFH(&in, source.c_str(), 0x8000, 0, "open"), 0);
  ASSERT_EQ(EOpenFH(&out, dest.c_str(), 0x8301, 0x80, "open"), 0);
  // The source has 100 of the 200 bytes asked for. The copy adds no message of its own: its
  // context goes to the read, whose report names neither file.
  EXPECT_EXIT(ECopyFHLen(nullptr, in, source.c_str(), out, dest.c_str(), 200, "unable"),
              ::testing::ExitedWithCode(1), Box(kPrefix + "\nUnable to read file\nunable"));
}

struct DriveCase {
  HostDiskFigures figures;
  uint32_t bytes;
};

class DriveFiguresTest : public ::testing::Test {
 protected:
  // Takes the hand-set figures away, since they would otherwise stay in force for the tests that
  // follow.
  void TearDown() override { HostSetDiskFigures(nullptr); }
};

TEST_F(DriveFiguresTest, FreeBytesAreHeldWithin2147483647) {
  // A cluster of 8 x 512 = 4096 bytes times 524287 gives 2147479552, which still fits; one cluster
  // more gives 2147483648, one above the bound, and is held at 2147483647. In the fourth case
  // 32768 x 33554431 does not even fit in 32 bits, so the bound has to be noticed without relying
  // on a 32-bit product.
  const DriveCase cases[] = {
      {{8, 512, 100, 1000, FALSE}, 409600},
      {{8, 512, 524287, 1000000, FALSE}, 2147479552},          // just below the bound
      {{8, 512, 524288, 1000000, FALSE}, 2147483647},          // p reaches max / bytes per sector
      {{64, 512, 33554431, 40000000, FALSE}, 2147483647},      // clusters reach max / sectors
      {{64, 512, 0xFFFFFFFFu, 0xFFFFFFFFu, FALSE}, 2147483647},
      {{1, 1, 2147483646, 0xFFFFFFFFu, FALSE}, 2147483646},
      {{1, 1, 2147483647, 0xFFFFFFFFu, FALSE}, 2147483647},
      {{1, 1, 0, 10, FALSE}, 0},
      {{0, 512, 100, 100, FALSE}, 0},                          // no geometry, no room
  };
  for (const DriveCase& c : cases) {
    HostSetDiskFigures(&c.figures);
    // No case expects 7, so a match proves that the function stored a result.
    uint32_t bytes = 7;
    ASSERT_EQ(GetDriveFreeBytes(&bytes, 'C'), 0);
    EXPECT_EQ(bytes, c.bytes) << c.figures.sectorsPerCluster << " x " << c.figures.bytesPerSector
                              << " x " << c.figures.freeClusters;
    // The figures are kept as the system gave them; only the byte count is bounded.
    EXPECT_EQ(lastDriveFigures.freeClusters, c.figures.freeClusters);
    EXPECT_EQ(lastDriveFigures.totalClusters, c.figures.totalClusters);
  }
}

TEST_F(DriveFiguresTest, AFailedQueryKeepsThePlace) {
  const HostDiskFigures failing = {0, 0, 0, 0, TRUE};
  HostSetDiskFigures(&failing);
  uint32_t bytes = 31337;
  // The result is the only sign of the failure: the caller's variable keeps its old value, so it
  // must not be taken for an answer.
  EXPECT_EQ(GetDriveFreeBytes(&bytes, 'C'), 1);
  EXPECT_EQ(bytes, 31337u);
}

}  // namespace
