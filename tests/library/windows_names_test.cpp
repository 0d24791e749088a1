#include "library/windows_names.h"

#include <gtest/gtest.h>

namespace {

struct NamePair {
  const char* what;
  const char* a;
  const char* b;
  unsigned codePage;
  bool oneFile;
};

const NamePair kPairs[] = {
    {"ASCII letters in any case", "a.txt", "A.TXT", 1252, true},
    {"e acute, 1252", "\xE9T.TXT", "\xC9T.TXT", 1252, true},
    {"s caron, 1252", "\x9AT.TXT", "\x8AT.TXT", 1252, true},
    {"oe ligature, 1252", "\x9CT.TXT", "\x8CT.TXT", 1252, true},
    {"y diaeresis, whose capital stands in 0x80-0x9F, 1252", "\xFFT.TXT", "\x9FT.TXT", 1252, true},
    {"sharp s has no single capital", "\xDFT.TXT", "SST.TXT", 1252, false},
    {"a trailing dot is dropped", "DOT.TXT.", "DOT.TXT", 1252, true},
    {"trailing blanks and dots are dropped", "SP.TXT . ", "sp.txt", 1252, true},
    {"a dot inside stays", "A.B.TXT", "AB.TXT", 1252, false},
    {"the same bytes are other letters in 1251: Cyrillic ya", "\xFFT.TXT", "\xDFT.TXT", 1251, true},
    {"and in 1252 those are y diaeresis and sharp s", "\xFFT.TXT", "\xDFT.TXT", 1252, false},
    {"Greek final sigma folds to sigma, 1253", "\xF2.TXT", "\xD3.TXT", 1253, true},
    {"the Turkish dotless i is no I", "\xFDT.TXT", "IT.TXT", 1254, false},
    {"932: a double-byte character's second byte never folds (katakana A, TSU)",
     "\x83\x41.TXT", "\x83\x61.TXT", 932, false},
    {"932: single-byte letters fold", "\x83\x41x.TXT", "\x83\x41X.TXT", 932, true},
    {"932: half-width katakana has no case", "\xB1.TXT", "\xB1.TXT", 932, true},
    {"936: a lead byte's trail byte stays", "\xB0\x61.TXT", "\xB0\x41.TXT", 936, false},
    {"an unknown code page folds ASCII alone", "\xE9T.TXT", "\xC9T.TXT", 437, false},
};

TEST(WindowsFileName, TwoNamesAreOneFileWhenWindowsMatchesThem) {
  for (const NamePair& p : kPairs) {
    EXPECT_EQ(SameWindowsFile(p.a, p.b, p.codePage), p.oneFile) << p.what;
    EXPECT_EQ(SameWindowsFile(p.b, p.a, p.codePage), p.oneFile) << p.what;
  }
}

TEST(WindowsFileName, TheKeyOfANameThatFillsTheRecordReadsNoFurther) {
  const char full[kMemberNameBytes] = {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', '.', 'T', 'X', 'T', 'x'};
  char key[kFileKeyBytes];
  WindowsFileKey(full, 1252, key);
  EXPECT_STREQ(key, "ABCDEFGH.TXTX");
  EXPECT_EQ(WindowsNameLength(full), kMemberNameBytes);
  EXPECT_EQ(WindowsNameLength("A.TXT.. "), 5u);
  EXPECT_EQ(WindowsNameLength("..."), 0u);
}

}  // namespace
