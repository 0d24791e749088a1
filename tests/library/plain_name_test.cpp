/*
 * Checks that IsPlainFileName takes a name only when it can name a file in the directory it is
 * joined to, and that device names are refused with their own fault text.
 */
#include "library/plain_name.h"

#include <gtest/gtest.h>

TEST(PlainFileName, AcceptsOnlyNamesThatStayInTheirDirectoryAndNameAFile) {
  for (const char* name : {"V32.EXE", "payload.dat", "A", "...", "..A", "A.", "NAME WITH.B",
                           "CONSOLE.TXT", "COM0", "COM10", "LPT", "NULL", "CON_.TXT", "XCON",
                           "CLOCK", "CLOCK$$", "CLOCKS.TXT", "$CLOCK"})
    EXPECT_TRUE(IsPlainFileName(name)) << name;
  for (const char* name : {"", ".", "..", "..\\EVIL.TXT", "SUB/EVIL.TXT", "C:EVIL.TXT",
                           "\\EVIL.TXT", "A\\", "/", "NUL:"})
    EXPECT_FALSE(IsPlainFileName(name)) << name;
}

// The part before the first dot decides, without regard to case or to blanks before that dot, so
// "NUL .TXT" and "PRN.A.B" are devices too.
TEST(PlainFileName, RefusesDeviceNamesWithOrWithoutAnExtension) {
  for (const char* name : {"CON", "con", "PRN", "AUX", "NUL", "nul.txt", "CON.TXT", "COM1",
                           "com9.dat", "LPT1", "lpt9", "NUL .TXT", "AUX..", "PRN.A.B", "CLOCK$",
                           "clock$.dat", "Clock$ .TXT"}) {
    EXPECT_TRUE(IsDeviceName(name)) << name;
    EXPECT_FALSE(IsPlainFileName(name)) << name;
    EXPECT_STREQ(PlainNameFault(name),
                 "the name is a device name, which Windows opens as the device") << name;
  }
}
