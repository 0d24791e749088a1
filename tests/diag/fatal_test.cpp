// Fatal reports: the box's title and text, its owner and style, and the end of
// the process with exit code 1. The host's MessageBoxA writes "title\ntext\n"
// to standard error, which each death test compares whole.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "diag/fatal.h"
#include "diag/process_values.h"
#include "winapi.h"

namespace {

// Runs each fatal report as the statement of an EXPECT_EXIT, so a child process ends in place of
// the test run, and compares the exit code and the whole of standard error. Tables supply the
// wordings; for owner and style, DescribeBox takes the place of the host's box. The hook,
// mainWindow and the exit function are process-wide, so they are set inside the child's statement
// and vanish with it. EGetOSErrorMsg returns, so its tests run in the parent.
const std::string kPrefix = "Tarvex Error: Unable to complete the installation process.  ";

// What standard error must hold, whole (a plain text would be read as a
// regular expression that only has to occur somewhere).
using Exactly = ::testing::Matcher<const std::string&>;

// An empty text keeps its line end: the null message case expects "Tarvex Error\n\n".
Exactly Shown(const std::string& title, const std::string& text) {
  return Exactly(title + "\n" + text + "\n");
}

// Callers put the message straight after the prefix ("%sCould not..."), so these blanks are the
// only gap between the two sentences.
TEST(InstallErrorPrefix, EndsInTwoBlanks) {
  EXPECT_EQ(std::string(InstallErrorPrefix), kPrefix);
}

// The report is held as a function so that it runs only inside the death test's child; run while
// the table is built, it would end the test program.
struct FatalCase {
  const char* name;
  std::function<void()> report;
  std::string text;
};

const std::string kLong(1200, 'x');

TEST(FatalErrorDeathTest, ShowsTheMessageInATarvexErrorBoxAndEndsWithExitCode1) {
  // With one argument the text is shown as it stands, so even "%%" keeps both signs; with more
  // arguments the first is a format. Both ways stop at 999 characters: "ab" and 1200 x's leave 2 +
  // 997.
  const FatalCase cases[] = {
      {"a format with the prefix",
       [] { FatalError("%sCould not find name of the currently executing file.", InstallErrorPrefix); },
       kPrefix + "Could not find name of the currently executing file."},
      {"a format with numbers and texts",
       [] {
         // %lu reads an unsigned long, hence 5ul and 3ul: a plain int would not match the format.
         FatalError("%sThe file \"%s\" appears to be corrupted.  Expected %lu files.  Only found %lu files.",
                    InstallErrorPrefix, "C:\\SETUP.EXE", 5ul, 3ul);
       },
       kPrefix + "The file \"C:\\SETUP.EXE\" appears to be corrupted.  Expected 5 files.  Only found 3 files."},
      {"a character and a signed number", [] { FatalError("Drive %c: %d", 'C', -5); }, "Drive C: -5"},
      {"a finished message is never read as a format",
       [] { FatalError("Unable to open file: C:\\100%s\\%d%%.txt"); },
       "Unable to open file: C:\\100%s\\%d%%.txt"},
      {"a formatted message is cut to 999 characters",
       [] { FatalError("%s%s", "ab", kLong.c_str()); }, "ab" + std::string(997, 'x')},
      {"a finished message is cut to 999 characters", [] { FatalError(kLong.c_str()); },
       std::string(999, 'x')},
      {"a null message shows an empty box", [] { FatalError(static_cast<const char*>(nullptr)); },
       ""},
  };
  for (const FatalCase& c : cases) {
    EXPECT_EXIT(c.report(), ::testing::ExitedWithCode(1), Shown("Tarvex Error", c.text)) << c.name;
  }
}

// At the report's exit: the owner and the flags the box was given.
void DescribeBox(int code) {
  const HostMessageBoxFigures box = HostLastMessageBox();
  std::fprintf(stderr, "owner %s|flags %#x\n",
               box.owner == mainWindow && box.owner != nullptr ? "main"
               : box.owner                                     ? "other"
                                                               : "none",
               box.flags);
  std::_Exit(code);
}

TEST(FatalErrorDeathTest, TheBoxIsOwnedByTheMainWindowAndShowsTheStopIcon) {
  EXPECT_EXIT(
      {
        SetFatalExit(DescribeBox);
        mainWindow = reinterpret_cast<HWND>(0x1234);
        FatalError("boom");
      },
      ::testing::ExitedWithCode(1), Exactly("Tarvex Error\nboom\nowner main|flags 0x10\n"));
  EXPECT_EXIT(
      {
        SetFatalExit(DescribeBox);
        mainWindow = nullptr;
        FatalError("%s", "early");
      },
      ::testing::ExitedWithCode(1), Exactly("Tarvex Error\nearly\nowner none|flags 0x10\n"));
}

TEST(FatalErrorDeathTest, TheExitSeamIsCalledWithExitCode1) {
  EXPECT_EXIT(
      {
        SetFatalExit([](int code) {
          std::fprintf(stderr, "exit seam %d\n", code);
          // The replacement ends the process itself, so the exit code proves nothing about
          // FatalError; the printed "exit seam 1" does. Its place after "bye" shows that the box
          // comes first.
          std::_Exit(1);
        });
        FatalError("bye");
      },
      ::testing::ExitedWithCode(1), Exactly("Tarvex Error\nbye\nexit seam 1\n"));
}

// The fields follow the argument order of FatalMemoryError, while the box shows the message first
// and the calling function below it.
struct MemoryCase {
  const char* callingFunction;
  const char* message;
  std::string text;
};

TEST(FatalMemoryErrorDeathTest, ShowsBothPiecesInAMemoryErrorBox) {
  const std::string longPiece(400, 'm');
  // A null piece reads as an empty one and its label stays. In the last case the cut falls inside
  // the message, so the whole "Calling Function" line is lost.
  const MemoryCase cases[] = {
      {"Insufficient memory to run this program.  Please ensure that you have at least 1500K of "
       "free RAM under Windows.",
       "Out of memory in EMemCalloc",
       "Fatal internal memory error: Out of memory in EMemCalloc\nCalling Function: Insufficient "
       "memory to run this program.  Please ensure that you have at least 1500K of free RAM under "
       "Windows."},
      {"EMemCalloc", "Internal memory error: Block too large to allocate",
       "Fatal internal memory error: Internal memory error: Block too large to allocate\nCalling "
       "Function: EMemCalloc"},
      {"probe", nullptr, "Fatal internal memory error: \nCalling Function: probe"},
      {nullptr, "lost", "Fatal internal memory error: lost\nCalling Function: "},
      {"", "", "Fatal internal memory error: \nCalling Function: "},
      // Cut to 351 characters: the prefix (29) and 322 of the message.
      {"caller", longPiece.c_str(), "Fatal internal memory error: " + std::string(322, 'm')},
  };
  for (const MemoryCase& c : cases) {
    EXPECT_EXIT(FatalMemoryError(c.callingFunction, c.message), ::testing::ExitedWithCode(1),
                Shown("vELMORAN Memory Error", c.text))
        << (c.message ? c.message : "(null)");
  }
}

TEST(FatalMemoryErrorDeathTest, TheBoxIsSystemModalAndOwnedByTheMainWindow) {
  EXPECT_EXIT(
      {
        SetFatalExit(DescribeBox);
        mainWindow = reinterpret_cast<HWND>(0x1234);
        FatalMemoryError("f", "m");
      },
      ::testing::ExitedWithCode(1),
      Exactly("vELMORAN Memory Error\nFatal internal memory error: m\nCalling Function: f\n"
              "owner main|flags 0x1010\n"));
}

TEST(EGetOSErrorMsg, GivesTheSystemsTextForTheLastError) {
  SetLastError(ERROR_FILE_NOT_FOUND);
  // Starting at -1 shows that the call writes the flag, whether to 1 or to 0.
  int found = -1;
  const char* text = EGetOSErrorMsg(&found);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(found, 1);
  EXPECT_STREQ(text, "The system cannot find the file specified.\r\n");

  SetLastError(ERROR_ACCESS_DENIED);
  EXPECT_STREQ(EGetOSErrorMsg(nullptr), "Access is denied.\r\n");
}

// Windows keeps bit 29, set in 0x2000FFFF, for application-defined codes, so the system has no
// text for this one.
TEST(EGetOSErrorMsg, GivesNullAndAZeroFlagForACodeWithoutText) {
  SetLastError(0x2000FFFFu);
  int found = -1;
  EXPECT_EQ(EGetOSErrorMsg(&found), nullptr);
  EXPECT_EQ(found, 0);
  // Set again because the lookup before may itself have changed the last error.
  SetLastError(0x2000FFFFu);
  EXPECT_EQ(EGetOSErrorMsg(nullptr), nullptr);
}

}  // namespace
