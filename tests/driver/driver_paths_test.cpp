// The path splitter, the executable's directory, plain member names, the
// bounded joining of texts and the paths composed in a directory.
#include <gtest/gtest.h>

#include <string>

#include "diag/fatal.h"
#include "diag/process_values.h"
#include "diag/safe.h"
#include "driver/bounded_text.h"
#include "driver/paths.h"

namespace {

struct SplitCase {
  const char* path;
  const char* drive;
  const char* directory;
  const char* exeDir;
};

class PathSplitting : public ::testing::TestWithParam<SplitCase> {};

TEST_P(PathSplitting, GivesTheDriveTheDirectoryAndTheExecutablesDirectory) {
  const SplitCase& c = GetParam();
  char drive[2] = {'?', '?'};
  char directory[kPathCapacity] = "?";
  SplitPath(c.path, drive, directory);
  EXPECT_STREQ(drive, c.drive);
  EXPECT_STREQ(directory, c.directory);
  char exeDir[kPathCapacity] = "?";
  ASSERT_TRUE(ComposeExeDir(c.path, exeDir));
  EXPECT_STREQ(exeDir, c.exeDir);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PathSplitting,
    ::testing::Values(
        SplitCase{"C:\\SETUP\\INSTALL.EXE", "C", "\\SETUP\\", "C:\\SETUP\\"},
        SplitCase{"D:\\SETUP.EXE", "D", "\\", "D:\\"},
        SplitCase{"c:\\a b\\c d\\SETUP.EXE", "c", "\\a b\\c d\\", "c:\\a b\\c d\\"},
        // A directory relative to the drive's current one keeps no backslash
        // in front.
        SplitCase{"C:SETUP\\X.EXE", "C", "\\SETUP\\", "C:SETUP\\"},
        SplitCase{"C:X.EXE", "C", "", "C:\\"},
        // Slashes separate too; only a backslash counts as the directory's end.
        SplitCase{"C:/a/b.exe", "C", "/a/", "C:/a/\\"},
        // No drive letter: the module's directory ending in a backslash.
        SplitCase{"\\\\server\\share\\dir\\x.exe", "", "\\\\server\\share\\dir\\",
                  "\\\\server\\share\\dir\\"},
        SplitCase{"dir\\x.exe", "", "\\dir\\", "dir\\"},
        SplitCase{"x.exe", "", "", ".\\"}));

TEST(SplitPath, FillsOnlyThePlacesGiven) {
  char directory[kPathCapacity] = "";
  SplitPath("E:\\A\\B.EXE", nullptr, directory);
  EXPECT_STREQ(directory, "\\A\\");
  char drive[2] = "";
  SplitPath("E:\\A\\B.EXE", drive, nullptr);
  EXPECT_STREQ(drive, "E");
}

TEST(ComposeExeDir, TakesTheLongestModulePath) {
  // 259 characters: the directory and its drive fit, whatever the file name.
  std::string path = "C:\\" + std::string(250, 'd') + "\\A.EXE";
  ASSERT_EQ(path.size(), 259u);
  char exeDir[kPathCapacity];
  ASSERT_TRUE(ComposeExeDir(path.c_str(), exeDir));
  EXPECT_EQ(std::string(exeDir), path.substr(0, 254));
}

TEST(JoinTexts, JoinsWhatFitsAndRefusesWhatDoesNot) {
  char field[8];
  EXPECT_TRUE(JoinTexts(field, sizeof field, {"abc", nullptr, "defg"}));
  EXPECT_STREQ(field, "abcdefg");  // 7 characters and the terminator
  EXPECT_FALSE(JoinTexts(field, sizeof field, {"abcd", "efgh"}));
  EXPECT_STREQ(field, "abcdefg");  // as much as fits, terminated
  EXPECT_TRUE(JoinTexts(field, sizeof field, {}));
  EXPECT_STREQ(field, "");
}

TEST(ComposePathIn, JoinsAPathThatFitsAndNamesTheFileAndTheDirectoryOfOneThatDoesNot) {
  char path[kPathCapacity] = "?";
  ComposePathIn(path, "C:\\TEMP\\", "V32.EXE", "TEMP directory");
  EXPECT_STREQ(path, "C:\\TEMP\\V32.EXE");

  // 248 characters and "VELMOTOR.EXE" leave no room for the terminator.
  const std::string directory = "C:\\" + std::string(244, 'D') + "\\";
  for (const char* advice : {"", "  Please set a shorter TEMP."}) {
    EXPECT_EXIT(
        ComposePathIn(path, directory.c_str(), "VELMOTOR.EXE", "TEMP directory", advice),
        ::testing::ExitedWithCode(1),
        ::testing::Matcher<const std::string&>("Tarvex Error\n" + std::string(InstallErrorPrefix) +
                         "The path of file \"VELMOTOR.EXE\" in the TEMP directory \"" +
                         directory + "\" is too long." + advice + "\n"));
  }
}

TEST(EqualNoCase, ComparesLettersWithoutRegardToCase) {
  EXPECT_TRUE(EqualNoCase("V32.EXE", "v32.exe"));
  EXPECT_TRUE(EqualNoCase("", ""));
  EXPECT_FALSE(EqualNoCase("v32.exe", "v32.ex"));
  EXPECT_FALSE(EqualNoCase("v32.exe", "v32.exe "));
  EXPECT_FALSE(EqualNoCase("[", "{"));  // not letters: no case to ignore
}

}  // namespace
