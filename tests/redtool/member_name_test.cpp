// Which member names redtool writes and extracts, and the short names it makes.
#include "redtool/member_name.h"

#include <gtest/gtest.h>

#include <set>

namespace {

// Checks the rules for member names and the making of short ones. The two rule functions return an
// empty text for a good name and the reason for a bad one, so one table form and one checking
// function serve both. ShortNames keeps state: names given to Take and names made by Map both
// count as taken, so the results depend on the order of the calls.
struct NameCase {
  const char* name;
  bool accepted;
  const char* fault;  // a word the refusal must contain
};

// Accepted cases carry an empty fault word, which is found in any text, so for them only the first
// expectation decides.
void Check(std::string (*rule)(const std::string&), const std::vector<NameCase>& cases) {
  for (const NameCase& c : cases) {
    std::string fault = rule(c.name);
    EXPECT_EQ(fault.empty(), c.accepted) << c.name << ": " << fault;
    EXPECT_NE(fault.find(c.fault), std::string::npos) << c.name << ": " << fault;
  }
}

TEST(MemberName, NamesWindowsCanCreate) {
  Check(MemberNameFault, {
      {"V32.EXE", true, ""},
      {"LONG NAME.TEXT", true, ""},  // not 8.3, yet Windows creates it
      {"A+B;C.TXT", true, ""},
      {"", false, "empty"},
      {".", false, "not a file name"},
      {"..", false, "not a file name"},
      {"../EVIL", false, "path separator"},
      {"/etc", false, "path separator"},
      {"..\\EVIL", false, "path separator"},
      {"C:EVIL", false, "colon"},
      {"CON", false, "device name"},
      {"con.txt", false, "device name"},
      {"LPT9.DAT", false, "device name"},
      {"A\nB", false, "control character"},
      {"A\x7F", false, "control character"},
      {"A*.TXT", false, "'*'"},
      {"A?.TXT", false, "'?'"},
      {"A|B", false, "'|'"},
      {"A<B", false, "'<'"},
      {"A\"B", false, "Windows"},
      {"NAME.", false, "ends in a dot"},
      {"NAME ", false, "ends in a blank"},
  });
}

// The two nine-letter bases reach different checks: with .EXE the name has 13 characters and fails
// on its whole length, with .EX it has just 12 and fails on its base.
TEST(MemberName, EightThreeNames) {
  Check(ShortNameFault, {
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
      {"A B.TXT", false, "blank"},
      {"A+B.TXT", false, "'+'"},
      {"A[1].TXT", false, "'['"},
  });
}

TEST(MemberName, LongNamesMapAsWindowsMakesShortNames) {
  struct MapCase {
    const char* name;
    const char* mapped;
  };
  // One object serves all the cases, so their order matters: the second long name gets ~2 only
  // because the first took ~1. A different extension makes a different name, so longfile.html can
  // have ~1 again.
  ShortNames names;
  names.Take("readme.txt");
  const MapCase cases[] = {
      {"Long File Name.txt", "LONGFI~1.TXT"},
      {"Long File Name 2.txt", "LONGFI~2.TXT"},  // ~1 is taken by then
      {"longfile.html", "LONGFI~1.HTM"},
      {"setup.config.json", "SETUPC~1.JSO"},
      {".profile", "PROFIL~1"},
      {"a+b=c[1].dat", "A_B_C_~1.DAT"},
      {"x.y", "X~1.Y"},
      {"...", ""},  // nothing to make a name of
  };
  for (const MapCase& c : cases) {
    std::string mapped = names.Map(c.name);
    EXPECT_EQ(mapped, c.mapped) << c.name;
    if (!mapped.empty()) {
      EXPECT_EQ(ShortNameFault(mapped), "") << mapped;
      // Map records what it returns, so the caller need not call Take for it.
      EXPECT_TRUE(names.Taken(mapped)) << mapped;
    }
  }
  EXPECT_TRUE(names.Taken("README.TXT"));  // without regard to case
}

TEST(MemberName, MappingSkipsEveryNameTakenAndGivesUpACharacterPerDigit) {
  ShortNames names;
  // Names given as they are take some of the numbers a mapping would use.
  for (const char* taken : {"MANYNA~1.TXT", "manyna~3.txt", "MANYN~10.TXT", "MANY~100.TXT"}) {
    // The lower-case name must block MANYNA~3.TXT as well, so names are compared without regard to
    // case.
    names.Take(taken);
  }
  std::vector<std::string> made;
  // Tilde and digits share the eight characters with the base, leaving it six at one digit and
  // three at four. Four numbers are taken beforehand, so the 1200 names end at 1204.
  for (int i = 0; i < 1200; i++) made.push_back(names.Map("many names " + std::to_string(i) + ".txt"));
  EXPECT_EQ(made[0], "MANYNA~2.TXT");
  EXPECT_EQ(made[1], "MANYNA~4.TXT");
  EXPECT_EQ(made[6], "MANYNA~9.TXT");
  EXPECT_EQ(made[7], "MANYN~11.TXT");  // past nine the base gives up a character
  EXPECT_EQ(made[95], "MANYN~99.TXT");
  EXPECT_EQ(made[96], "MANY~101.TXT");
  EXPECT_EQ(made[995], "MAN~1000.TXT");
  EXPECT_EQ(made[1199], "MAN~1204.TXT");
  std::set<std::string> distinct(made.begin(), made.end());
  EXPECT_EQ(distinct.size(), made.size());
  // Another base that cuts to the same characters shares the numbers.
  EXPECT_EQ(names.Map("many na other.txt"), "MAN~1205.TXT");
  // The extension is cut to three letters, and under .EXT no number is in use yet, so counting
  // starts at 1.
  EXPECT_EQ(names.Map("manyna.extension"), "MANYNA~1.EXT");
}

TEST(MemberName, BaseNameAndCaseFolding) {
  EXPECT_EQ(BaseName("dir/sub/FILE.TXT"), "FILE.TXT");
  EXPECT_EQ(BaseName("FILE.TXT"), "FILE.TXT");
  EXPECT_EQ(FoldCase("k.Exe"), "K.EXE");
}

}  // namespace
