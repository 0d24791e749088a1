// The progress line: what it names, and how it fits widths from a narrow
// terminal to a wide one.
#include "redtool/progress.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>

namespace {

constexpr uint64_t kMega = 1000 * 1000;

TEST(ProgressLine, NamesTheMemberTheShareTheRateAndTheTimeLeft) {
  // 30 MB of 100 in 3 seconds: 10 MB/s, 7 seconds to go.
  const std::string line = ProgressLine("packing SETUP.EXE", "V32.EXE", 30 * kMega, 100 * kMega, 3.0, 120);
  EXPECT_EQ(line, "packing SETUP.EXE: V32.EXE [#########.....................]  30% 10.0 MB/s 0:07 left");
}

TEST(ProgressLine, FitsEveryWidthDroppingTheLabelFirstThenCuttingTheItem) {
  struct Case {
    int width;
    const char* line;
  };
  const Case cases[] = {
      {100, "packing SETUP.EXE: V32.EXE [###############...............]  50% 2.0 kB/s 0:05 left"},
      {70, "packing SETUP.EXE: V32.EXE [########........]  50% 2.0 kB/s 0:05 left"},
      {60, "V32.EXE [############.............]  50% 2.0 kB/s 0:05 left"},
      {44, "V32.EX [#####.....]  50% 2.0 kB/s 0:05 left"},
      {40, "[#####.....]  50% 2.0 kB/s 0:05 left"},
      {20, "[#####.....]  50%"},  // the bar and the share, when nothing else fits
  };
  for (const Case& c : cases) {
    const std::string line = ProgressLine("packing SETUP.EXE", "V32.EXE", 10000, 20000, 5.0, c.width);
    EXPECT_EQ(line, c.line) << c.width;
    EXPECT_LT(static_cast<int>(line.size()), c.width) << c.width;
  }
}

TEST(ProgressLine, GivesNoRateBeforeThereIsAnythingToJudgeItBy) {
  EXPECT_EQ(ProgressLine("testing A.RED", "", 0, 100, 0.1, 80),
            "testing A.RED [..............................]   0%");
  EXPECT_EQ(ProgressLine("testing A.RED", "", 5, 0, 1.0, 80), "");  // nothing to measure against
}

TEST(ProgressLine, CutsAWideNameAtACharacterAndCountsItsColumns) {
  ASSERT_NE(std::setlocale(LC_ALL, "C.UTF-8"), nullptr);
  // Each of these characters takes two columns: cut to what fits, whole.
  const std::string line = ProgressLine("x", "日本語の名前.TXT", 1, 2, 1.0, 44);
  EXPECT_EQ(line, "日本語の [#####.....]  50% 1 B/s 0:01 left");
  std::setlocale(LC_ALL, "C");
}

}  // namespace
