// The pre-extraction scan over real files, with the drive's free space fixed
// through the host's disk figures.
#include <gtest/gtest.h>

#include "library/records.h"
#include "format/count_text.h"
#include "library/scan.h"
#include "lib/library_bytes.h"
#include "lib/loader_text.h"
#include "lib/temp_file.h"

using namespace testlib;

namespace {

// Free bytes as 1-byte sectors in 1-sector clusters.
HostDiskFigures FreeBytes(uint32_t bytes) { return {1, 1, bytes, 0x7FFFFFFF, FALSE}; }

// The example library: one compressed member that expands to 573440 bytes.
std::string ExampleLibrary() {
  // The stored size is 200 and the expanded size 573440, so a test can tell which of them the scan
  // adds up: 573440 / 1024 gives the 560K in the messages.
  return Record({"V32.EXE", 200, 573440, kStorageCompressed}) + std::string(200, 'c');
}

// One scan of a library that is expected to pass. libraryStart is the offset of the first record,
// and expectedCount stays at kNoMemberCount when the library is to be read to its end.
struct ScanRun {
  std::string bytes;
  uint32_t libraryStart = 0;
  int32_t expectedCount = kNoMemberCount;
  const char* tempDir = "C:\\TEMP\\";
};

// Runs the scan over a file that holds run.bytes; returns the loader's message
// for its refusal (empty when it passed) and where it left the file.
struct ScanResult {
  std::string refusal;
  uint32_t at;
};
ScanResult ScanFile(const TempFile& file, const ScanRun& run, const HostDiskFigures& figures) {
  HostSetDiskFigures(&figures);
  HANDLE h = OpenForReading(file.path);
  const LibraryFault fault =
      appload(h, file.path.c_str(), run.libraryStart, run.expectedCount, run.tempDir);
  const ScanResult result{LoaderText(fault), Position(h)};
  ECloseFH(h, "test", "test close");
  HostSetDiskFigures(nullptr);
  return result;
}

// A scan that passes: where it left the file.
uint32_t Scan(const ScanRun& run, uint32_t freeBytes) {
  TempFile file(run.bytes);
  const ScanResult result = ScanFile(file, run, FreeBytes(freeBytes));
  EXPECT_EQ(result.refusal, "");
  return result.at;
}

// The counts are passed as text because a scan without a count reports 123456789 as the expected
// number.
std::string Corrupted(const std::string& path, const char* expected, const char* found) {
  return kPrefix + "The file \"" + path + "\" appears to be corrupted.\n\nExpected " + expected +
         " files.  Only found " + found + " files.";
}

// Both figures are whole units of 1024 bytes with the remainder dropped, so a refusal can show the
// same number twice.
std::string NoRoom(char drive, const char* freeK, const char* neededK) {
  return kPrefix + "Drive " + drive + ": only has " + freeK + "K bytes free.  At least " +
         neededK + "K bytes are needed.";
}

// The form used when the TEMP path has no drive letter in front; it names the root that was asked
// for its free space.
std::string NoRoomOnVolume(const char* root, const char* freeK, const char* neededK) {
  return kPrefix + "The TEMP directory's volume \"" + root + "\" only has " + freeK +
         "K bytes free.  At least " + neededK + "K bytes are needed.";
}

TEST(Appload, PassesALibraryThatFitsAndLeavesTheFileAfterItsLastMember) {
  std::string loader(300, 'x');
  // The members need 30 + 70 = 100 bytes, and 101 free bytes are just enough, since the free space
  // must be larger than the need. The file ends at 300 + 41 + 30 + 41 + 70 = 482.
  std::string library = StoredMember("V32.EXE", 30) + StoredMember("PAYLOAD.DAT", 70);
  ScanRun run{loader + library, static_cast<uint32_t>(loader.size())};
  EXPECT_EQ(Scan(run, 101), loader.size() + library.size());
}

TEST(Appload, WithACountReadsThatManyRecordsAndNothingAfterThem) {
  // Bytes after the first member that begin no record would be damage
  // without a count.
  ScanRun run{StoredMember("V32.EXE", 30) + "junk after the counted members", 0, 1};
  EXPECT_EQ(Scan(run, 31), 41u + 30u);
}

TEST(Appload, ACountOfZeroOrLessReadsNoRecord) {
  // Nothing is needed here, yet one free byte is given: zero free bytes would be refused even for
  // zero needed. The position of 0 shows that the text was not read as a record.
  for (int32_t count : {0, -5}) {
    SCOPED_TRACE(count);
    ScanRun run{"no records here at all", 0, count};
    EXPECT_EQ(Scan(run, 1), 0u);
  }
}

TEST(Appload, ARecordWithAWrongCheckValueEndsALibraryWithoutACount) {
  std::string bad = Record({"SECOND.DAT", 1, 1});
  // Byte 35 is the last letter of SECOND.DAT. Signature and length stay right, so the record is
  // rejected through its check value and not as bytes that begin no record.
  bad[35] ^= 0x40;
  ScanRun run{StoredMember("V32.EXE", 30) + bad + "d"};
  // The file stands after the rejected record; its size is not counted.
  EXPECT_EQ(Scan(run, 31), 41u + 30u + 41u);
}

TEST(ApploadRefusal, RefusesADamagedLibrary) {
  struct Case {
    const char* what;
    std::string bytes;
    int32_t count;
    const char* expected;
    const char* found;
  };
  std::string bad = Record({"B.DAT", 1, 1});
  bad[30] ^= 0x01;
  for (const Case& c : {
           Case{"a count higher than the members", ExampleLibrary(), 2, "2", "1"},
           Case{"a bad check value with a count", StoredMember("A.DAT", 3) + bad + "d", 2, "2", "1"},
           Case{"bytes that begin no record, without a count",
                StoredMember("A.DAT", 3) + "XYZW and more", kNoMemberCount, "123456789", "1"},
       }) {
    SCOPED_TRACE(c.what);
    TempFile file(c.bytes);
    ScanRun run{c.bytes, 0, c.count};
    EXPECT_EQ(ScanFile(file, run, FreeBytes(0x7FFFFFFF)).refusal,
              Corrupted(file.path, c.expected, c.found));
  }
}

TEST(ApploadRefusal, RefusesADriveWithoutMoreFreeBytesThanNeeded) {
  struct Case {
    const char* what;
    std::string bytes;
    int32_t count;
    const char* tempDir;
    uint32_t freeBytes;
    std::string message;
  };
  std::string big = Record({"A.DAT", 0, 0xFFFFFFFFu, kStorageCompressed}) +
                    Record({"B.DAT", 0, 2, kStorageCompressed});
  for (const Case& c : {
           Case{"the example library, free equal to needed", ExampleLibrary(), kNoMemberCount,
                "C:\\TEMP\\", 573440, NoRoom('C', "560", "560")},
           Case{"K figures cut off", StoredMember("A.DAT", 1025), kNoMemberCount, "D:\\", 1023,
                NoRoom('D', "0", "1")},
           Case{"the drive letter as written", StoredMember("A.DAT", 10), kNoMemberCount,
                "c:\\temp\\", 10, NoRoom('c', "0", "0")},
           Case{"no members and no free bytes", "", 0, "C:\\", 0, NoRoom('C', "0", "0")},
           Case{"a sum beyond 32 bits is held, not wrapped", big, kNoMemberCount, "C:\\", 1000,
                NoRoom('C', "0", "4194303")},
       }) {
    SCOPED_TRACE(c.what);
    TempFile file(c.bytes);
    ScanRun run{c.bytes, 0, c.count, c.tempDir};
    EXPECT_EQ(ScanFile(file, run, FreeBytes(c.freeBytes)).refusal, c.message);
  }
}

// The last field set to TRUE makes the free-space query itself fail.
const HostDiskFigures kQueryFails = {0, 0, 0, 0, TRUE};

TEST(ApploadRefusal, AFailedFreeSpaceQueryCountsAsNoFreeBytes) {
  TempFile file(StoredMember("A.DAT", 1));
  for (const char* tempDir : {"C:\\TEMP\\", "\\\\server\\share\\temp\\"}) {
    SCOPED_TRACE(tempDir);
    ScanRun run{"", 0, kNoMemberCount, tempDir};
    EXPECT_EQ(ScanFile(file, run, kQueryFails).refusal,
              tempDir[0] == 'C' ? NoRoom('C', "0", "0")
                                : NoRoomOnVolume("\\\\server\\share\\", "0", "0"));
  }
}

// A share, or a path in the system's \\?\ form, is asked by its root: the
// first character is no drive letter there.
TEST(Appload, AsksAShareOrALongFormPathByItsRoot) {
  // tempDir is what the scan receives, root what the disk query must have been asked. A drive
  // letter is asked in upper case, although the refusal message prints it as it was written.
  struct Case {
    const char* tempDir;
    const char* root;
  };
  for (const Case& c : {
           Case{"C:\\TEMP\\", "C:\\"},
           Case{"c:\\temp\\", "C:\\"},
           Case{"\\\\server\\share\\", "\\\\server\\share\\"},
           Case{"\\\\server\\share\\users\\temp\\", "\\\\server\\share\\"},
           Case{"\\\\?\\C:\\TEMP\\", "\\\\?\\C:\\"},
           Case{"\\\\?\\UNC\\server\\share\\temp\\", "\\\\?\\UNC\\server\\share\\"},
       }) {
    SCOPED_TRACE(c.tempDir);
    ScanRun run{StoredMember("A.DAT", 10)};
    run.tempDir = c.tempDir;
    // 11 free bytes against 10 needed let the scan pass and return, so the root can be looked at
    // afterwards in the same process.
    Scan(run, 11);
    EXPECT_STREQ(HostLastDiskRoot(), c.root);
  }
}

TEST(ApploadRefusal, RefusesAShareWithoutMoreFreeBytesThanNeeded) {
  TempFile file(ExampleLibrary());
  ScanRun run{"", 0, kNoMemberCount, "\\\\server\\share\\temp\\"};
  EXPECT_EQ(ScanFile(file, run, FreeBytes(573440)).refusal,
            NoRoomOnVolume("\\\\server\\share\\", "560", "560"));
}

TEST(ApploadRefusal, AStartBeyondTheFileCannotBeReached) {
  // An absolute move always lands where asked on a regular file; a start past
  // the end then reads as an empty library and, with a count, is damage.
  TempFile file(StoredMember("A.DAT", 1));
  ScanRun run{"", 5000, 1, "C:\\"};
  EXPECT_EQ(ScanFile(file, run, FreeBytes(100)).refusal, Corrupted(file.path, "1", "0"));
}

}  // namespace
