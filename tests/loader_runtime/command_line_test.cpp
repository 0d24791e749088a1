// The arguments cut from a process's command line for WinMain.
#include <gtest/gtest.h>

#include <string>

#include "loader_runtime/command_line.h"

namespace {
// One command line and the text expected to be left of it, with a label for the failure message.
struct Row {
  const char* what;
  const char* line;
  const char* arguments;
};

// "\xC9" is the E with an acute accent and "\xA0" the no-break space of the
// ANSI code page.
const Row kRows[] = {
    {"quoted name, a blank, an argument", "\"C:\\SETUP\\SETUP.EXE\" /x", "/x"},
    {"no blank after the closing quote", "\"C:\\SETUP\\SETUP.EXE\"/x", "/x"},
    {"an argument beginning with a byte from 0x80 up", "\"C:\\SETUP\\SETUP.EXE\" \xC9" "COLE y",
     "\xC9" "COLE y"},
    {"an argument beginning with 0xA0", "\"C:\\SETUP\\SETUP.EXE\" \xA0x", "\xA0x"},
    {"an unquoted name holding a byte from 0x80 up", "C:\\S\xC9TUP.EXE /x", "/x"},
    {"an empty line", "", ""},
    {"a quoted name alone", "\"C:\\SETUP\\SETUP.EXE\"", ""},
    {"an unquoted name alone", "C:\\SETUP\\SETUP.EXE", ""},
    {"a name and blanks only", "SETUP.EXE   ", ""},
    {"a blank inside the quoted name", "\"C:\\MY SETUP\\SETUP.EXE\" /x", "/x"},
    {"a quoted name without its closing quote runs to the end", "\"C:\\MY SETUP\\SETUP.EXE /x", ""},
    {"quotes inside the arguments are left as they are", "SETUP.EXE \"a b\"  c\"d \"",
     "\"a b\"  c\"d \""},
    {"a quote right after the closing quote begins the arguments", "\"A.EXE\"\"b\"", "\"b\""},
    {"tabs after a quoted name", "\"SETUP.EXE\"\t\t/x\ty", "/x\ty"},
    {"a tab ends an unquoted name", "SETUP.EXE\t/x", "/x"},
    {"control characters after the name are passed over", "SETUP.EXE \x01\x1F\n\r /x", "/x"},
    {"a control character ends an unquoted name", "SETUP.EXE\x01/x", "/x"},
    {"blanks after the first argument stay", "SETUP.EXE /x  ", "/x  "},
    {"DEL belongs to an unquoted name", "SET\x7FUP.EXE /x", "/x"},
    {"DEL is not passed over after the name", "SETUP.EXE \x7F/x", "\x7F/x"},
};
}  // namespace

// A quoted name ends at its closing quote, an unquoted one at the first byte from 0x01 to 0x20,
// and bytes in that range are then skipped. Bytes have to be compared as unsigned: 0xC9 as a
// signed char is negative and would pass for a control character.
TEST(CommandLineArguments, FollowTheNameAndTheBlanksAndControlCharactersAfterIt) {
  for (const Row& row : kRows) {
    // Wrapped in std::string so that the text is compared and not the two pointers.
    EXPECT_EQ(std::string(CommandLineArguments(row.line)), row.arguments) << row.what;
  }
}

TEST(CommandLineArguments, PointIntoTheLineItself) {
  const char line[] = "\"SETUP.EXE\" /x";
  // The quoted name takes offsets 0 to 10 and the blank 11, so the arguments start at 12. The
  // result is no copy and is good only as long as the line is.
  EXPECT_EQ(CommandLineArguments(line), line + 12);
  // A null line gives an empty text, so the caller need not test for null.
  EXPECT_STREQ(CommandLineArguments(nullptr), "");
}
