// Which member names a library may hold, and which may be extracted.
#include "pack/member_name.h"

#include <gtest/gtest.h>

namespace {

// One name and the verdict expected for it, shared by the stricter test for packing and the wider
// one for extracting.
struct NameCase {
  const char* name;
  bool accepted;
  const char* fault;  // a word the refusal must contain
};

// The order of the refusals matters where several apply: ABCDEFGHI.EXE has 13 characters and a
// base of 9, and the total length is reported. ABCDEFGHI.EX has just 12, so there the base is
// named.
TEST(MemberName, EightThreeNamesOnly) {
  const NameCase cases[] = {
      {"V32.EXE", true, ""},
      {"VELMOTOR.EXE", true, ""},
      {"readme", true, ""},
      {"A.B", true, ""},
      {"k.exe", true, ""},
      {"ABCDEFGHI.EXE", false, "longer than 12"},
      {"ABCDEFGHI.EX", false, "more than 8"},
      {"A.EXEC", false, "more than 3"},
      {"A.B.C", false, "more than one dot"},
      {".EXE", false, "before its dot"},
      {"NAME.", false, "ends in a dot"},
      {"", false, "empty"},
      {".", false, "not a file name"},
      {"..", false, "not a file name"},
      {"DIR/A.TXT", false, "path separator"},
      {"DIR\\A.TXT", false, "path separator"},
      {"C:A.TXT", false, "colon"},
      {"A\tB.TXT", false, "control character"},
      {"A B.TXT", false, "blank"},
      {"A*.TXT", false, "'*'"},
      {"A?.TXT", false, "'?'"},
      {"A|B", false, "'|'"},
      {"A\"B", false, "FAT"},
  };
  for (const NameCase& c : cases) {
    std::string fault = MemberNameFault(c.name);
    EXPECT_EQ(fault.empty(), c.accepted) << c.name << ": " << fault;
    // An accepted name has an empty fault word, which is found in the empty answer too, so this
    // line decides only for refusals.
    EXPECT_NE(fault.find(c.fault), std::string::npos) << c.name << ": " << fault;
  }
}

// Extraction accepts more than packing does: a blank and a four-letter extension pass here, while
// separators, colons and control characters are still refused.
TEST(ExtractName, PlainFileNamesOnly) {
  const NameCase cases[] = {
      {"V32.EXE", true, ""},
      {"LONG NAME.TEXT", true, ""},  // not 8.3, yet a plain file name
      {"", false, "empty"},
      {".", false, "not a file name"},
      {"..", false, "not a file name"},
      {"../EVIL", false, "path separator"},
      {"/etc", false, "path separator"},
      {"..\\EVIL", false, "path separator"},
      {"C:EVIL", false, "colon"},
      {"A\nB", false, "control character"},
  };
  for (const NameCase& c : cases) {
    std::string fault = ExtractNameFault(c.name);
    EXPECT_EQ(fault.empty(), c.accepted) << c.name << ": " << fault;
    EXPECT_NE(fault.find(c.fault), std::string::npos) << c.name << ": " << fault;
  }
}

TEST(MemberName, BaseNameAndCaseFolding) {
  // Only the part after the last slash is left.
  EXPECT_EQ(BaseName("dir/sub/FILE.TXT"), "FILE.TXT");
  EXPECT_EQ(BaseName("FILE.TXT"), "FILE.TXT");
  // Folding goes to upper case and leaves the dot alone.
  EXPECT_EQ(FoldCase("k.Exe"), "K.EXE");
}

}  // namespace
