// The signature search and the locating loop over real files.
#include <gtest/gtest.h>

#include <cstdlib>

#include <vector>

#include "library/locator.h"
#include "lib/library_bytes.h"
#include "lib/loader_text.h"
#include "lib/temp_file.h"

using namespace testlib;

namespace {
constexpr uint32_t kChunk = kFindBufferMaximum;  // the search buffer when memory is plentiful

// A search buffer the test owns.
struct TestBuffer {
  explicit TestBuffer(uint32_t size) : bytes(size) {}
  SearchBuffer Buffer() { return {bytes.data(), static_cast<uint32_t>(bytes.size())}; }
  std::vector<uint8_t> bytes;
};

std::string Filler(size_t n) { return std::string(n, 'x'); }

// Overwrites rather than inserts: the length stays the same as long as the piece ends within
// bytes, so offsets still hold when calls are nested.
std::string WithAt(std::string bytes, size_t at, const std::string& piece) {
  bytes.replace(at, piece.size(), piece);
  return bytes;
}

// One search and the state it must leave. A hit gives result 0, with both positions at the first
// R. A miss gives 1, with position equal to start and the file left at the limit, or at start when
// that is already at or past the limit.
struct FindCase {
  const char* what;
  std::string bytes;
  uint32_t start;
  uint32_t limit;  // 0: the file size
  int result;
  uint32_t position;      // the place afterwards
  uint32_t filePosition;  // where the file stands afterwards
};
// GoogleTest calls this to print a failing case by its phrase instead of as raw bytes.
void PrintTo(const FindCase& c, std::ostream* os) { *os << c.what; }

class ExecuteFind : public ::testing::TestWithParam<FindCase> {};

TEST_P(ExecuteFind, FindsTheFirstSignatureAtOrAfterTheStart) {
  const FindCase& c = GetParam();
  TempFile file(c.bytes);
  HANDLE h = OpenForReading(file.path);
  ESeekFH(h, c.start, kSeekBegin, "test", "test seek");
  uint32_t limit = c.limit ? c.limit : static_cast<uint32_t>(c.bytes.size());
  uint32_t position = 0xDEADBEEF;
  TestBuffer buffer(kChunk);
  LibraryFault fault;
  EXPECT_EQ(execute_find(h, limit, &position, buffer.Buffer(), "test", &fault), c.result);
  EXPECT_EQ(position, c.position);
  EXPECT_EQ(Position(h), c.filePosition);
  ECloseFH(h, "test", "test close");
}

// In the false-hit case the first chunk ends with R at 30719 and x follows at 30720, so that R
// must not count and the hit is at 32720.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExecuteFind,
    ::testing::Values(
        FindCase{"at the very start", "RRabc", 0, 0, 0, 0, 0},
        FindCase{"three in a row: the first of them", "abRRRc", 0, 0, 0, 2, 2},
        FindCase{"a single R passed over", "aRbRRc", 0, 0, 0, 3, 3},
        FindCase{"from a start inside the file", "RRaRbRRc", 1, 0, 0, 5, 5},
        FindCase{"split over two chunks: at the first R",
                 WithAt(Filler(kChunk + 100), kChunk - 1, "RR"), 0, 0, 0, kChunk - 1, kChunk - 1},
        FindCase{"a chunk ending in R and one not beginning with R: no false hit",
                 WithAt(WithAt(Filler(2 * kChunk + 50), kChunk - 1, "Rx"), kChunk + 2000, "RR"), 0,
                 0, 0, kChunk + 2000, kChunk + 2000},
        FindCase{"a chunk ending in R, the next beginning with R at the limit",
                 WithAt(Filler(kChunk + 1), kChunk - 1, "RR"), 0, 0, 0, kChunk - 1, kChunk - 1},
        FindCase{"a lone R as the last byte", "abcR", 0, 0, 1, 0, 4},
        FindCase{"a lone R as the last byte of a second chunk",
                 WithAt(Filler(kChunk + 10), kChunk + 9, "R"), 0, 0, 1, 0, kChunk + 10},
        FindCase{"no R at all, from a start inside", "abcdef", 2, 0, 1, 2, 6},
        FindCase{"a signature beyond the limit is not seen", "abcRRd", 0, 4, 1, 0, 4},
        FindCase{"a start at the limit reads nothing", "abRR", 4, 0, 1, 4, 4},
        FindCase{"a start past the limit reads nothing", "abRRcd", 3, 2, 1, 3, 3}),
    [](const ::testing::TestParamInfo<FindCase>& info) {
      // GoogleTest takes only letters, digits and underscores here and needs unique names, so two
      // phrases must not differ in punctuation alone.
      std::string name;
      for (const char* p = info.param.what; *p; ++p)
        name.push_back(std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_');
      return name;
    });

TEST(ExecuteFindInASmallBuffer, SearchesInChunksOfTheBuffersSize) {
  // Byte 511 ends the first chunk with a lone R; the search reads again from
  // it, so the next chunk ends at 1022, where a signature is split.
  TempFile file(WithAt(WithAt(Filler(3000), 511, "Rx"), 1022, "RR"));
  HANDLE h = OpenForReading(file.path);
  uint32_t position = 0;
  TestBuffer buffer(kFindBufferMinimum);
  LibraryFault fault;
  int result = execute_find(h, 3000, &position, buffer.Buffer(), "test", &fault);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(position, 1022u);
  EXPECT_EQ(Position(h), 1022u);
  ECloseFH(h, "test", "test close");
}

TEST(ExecuteFind, AFileThatShrankIsAReadFault) {
  TempFile file("abcdef");
  HANDLE h = OpenForReading(file.path);
  uint32_t position = 0;
  TestBuffer buffer(kChunk);
  LibraryFault fault;
  EXPECT_EQ(execute_find(h, 100, &position, buffer.Buffer(), "test", &fault), kSearchFault);
  EXPECT_EQ(fault.kind, LibraryFaultKind::kSearchReadFailed);
  EXPECT_EQ(LoaderText(fault),
            kPrefix +
                "Cannot read when searching for .RED data.  Attempted to read 100 bytes.  "
                "Actually read 6 bytes.  Total bytes read: 6.");
  ECloseFH(h, "test", "test close");
}

// ---- The locating loop ------------------------------------------------------

// The library's start in a file of these bytes, or the loader's message for
// the fault.
struct Located {
  uint32_t start = 0;
  std::string refusal;
};
Located LocateIn(const TempFile& file, const std::string& bytes) {
  HANDLE h = OpenForReading(file.path);
  TestBuffer buffer(kChunk);
  Located located;
  located.refusal = LoaderText(LocateLibrary(h, static_cast<uint32_t>(bytes.size()),
                                             file.path.c_str(), buffer.Buffer(), &located.start));
  ECloseFH(h, "test", "test close");
  return located;
}

uint32_t Locate(const std::string& bytes) {
  TempFile file(bytes);
  const Located located = LocateIn(file, bytes);
  EXPECT_EQ(located.refusal, "");
  return located.start;
}

TEST(LocateLibrary, FindsALibraryAtTheStartOfTheFile) {
  EXPECT_EQ(Locate(StoredMember("V32.EXE", 10)), 0u);
}

// The R that ends the loader joins the record's own RR to make three in a row. The first hit there
// is one byte early and no valid record, so the search must go on by a single byte or it would
// miss the library.
TEST(LocateLibrary, PassesOverStrayLettersBeforeTheLibrary) {
  std::string loader = "MZ..RR..RRR.." + Filler(200) + "R";
  EXPECT_EQ(Locate(loader + StoredMember("V32.EXE", 10)), loader.size());
}

TEST(LocateLibrary, PassesOverARecordWhoseCheckValueIsWrong) {
  std::string bad = Record({"V32.EXE", 5, 5});
  bad[30] ^= 0x01;  // a name byte: caught only by the check value
  std::string before = Filler(7) + bad + Filler(5);
  EXPECT_EQ(Locate(before + StoredMember("V32.EXE", 10)), before.size());
}

// The skip counts from the start of the k.exe record, not from its data. That record is at 20 and
// its data at 61, so A.EXE at 61 is jumped over and the search resumes at 20 + 1000 = 1020, where
// B.EXE begins.
TEST(LocateLibrary, SearchesOnStoredSizeBytesFromAKExeRecord) {
  // The k.exe library's data holds a valid record at its start (skipped) and
  // another exactly storedSize bytes from the k.exe record (found).
  const uint32_t kStored = 1000;
  std::string data = Record({"A.EXE", 0, 0});
  data += Filler(kStored - 41 - data.size());
  data += StoredMember("B.EXE", 0);  // data now holds kStored bytes
  std::string before = Filler(20);
  std::string bytes = before + Record({"K.EXE", kStored, kStored}) + data;
  EXPECT_EQ(Locate(bytes), before.size() + kStored);
}

// A skip of 0 would find the same record again without end; going on by one byte reaches the
// library at 3 + 41 = 44.
TEST(LocateLibrary, SearchesOnFromTheNextByteAfterAnEmptyKExe) {
  std::string before = Filler(3);
  std::string kexe = Record({"k.exe", 0, 0});
  EXPECT_EQ(Locate(before + kexe + StoredMember("V32.EXE", 4)), before.size() + kexe.size());
}

TEST(LocateLibrary, SearchesOnFromTheNextByteWhenTheSkipWouldNotFit) {
  std::string before = Filler(100);  // 100 + 0xFFFFFFF0 does not fit in 32 bits
  // Cut to 32 bits the sum would be 84, before this record at 100, which would then be found over
  // and over.
  std::string kexe = Record({"K.EXE", 0xFFFFFFF0u, 0});
  EXPECT_EQ(Locate(before + kexe + StoredMember("V32.EXE", 4)), before.size() + kexe.size());
}

TEST(LocateLibrary, AFileWithoutALibraryIsRefused) {
  struct Case {
    const char* what;
    std::string bytes;
  };
  for (const Case& c : {Case{"no signature", "MZ" + Filler(300)},
                        Case{"only stray letters", "RR.RRR" + Filler(50) + "RR"},
                        Case{"only a k.exe library", StoredMember("K.EXE", 12)},
                        Case{"an empty file", ""}}) {
    SCOPED_TRACE(c.what);
    TempFile file(c.bytes);
    EXPECT_EQ(LocateIn(file, c.bytes).refusal,
              kPrefix + "Error reading input file \"" + file.path +
                  "\".  Unable to find any files to self-extract.");
  }
}

}  // namespace
