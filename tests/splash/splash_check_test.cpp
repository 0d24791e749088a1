// The splash check: what the loader would meet loading a bitmap as its splash.
#include "splash/splash_check.h"

#include <gtest/gtest.h>

#include "splash/bmp_writer.h"
#include "splash/dib_reader.h"

namespace {

using bmp::Spec;

// Returns a fresh copy each time, so a case can spoil one field, such as headerSize, and leave the
// other specs as they were.
Spec EightBits() {
  Spec s;
  s.colors = bmp::Ramp(256);
  s.pixels = bmp::Bytes(8);
  return s;
}

TEST(SplashCheck, NamesTheLoadersFirstRefusalWithItsMessage) {
  Spec good = EightBits();
  Spec core = EightBits();
  core.headerSize = 12;
  Spec truecolour;
  truecolour.bits = 24;
  truecolour.pixels = bmp::Bytes(24);
  Spec noTable;
  noTable.bits = 16;
  noTable.pixels = bmp::Bytes(16);
  Spec refusedHeader = EightBits();
  refusedHeader.headerSize = 108;
  Spec hugeRle = EightBits();
  hugeRle.compression = BI_RLE8;
  // Sixteen bytes short of 4 GiB, so adding even a 40-byte header to this size passes what 32 bits
  // can hold.
  hugeRle.sizeImage = 0xFFFFFFF0u;
  struct Case {
    const char* what;
    const Spec* spec;  // null: no file at all
    SplashFault fault;
    const char* message;
  } cases[] = {
      {"an 8-bit bitmap", &good, SplashFault::kNone, nullptr},
      {"a core header", &core, SplashFault::kNone, nullptr},
      {"24 bits: the colour cube", &truecolour, SplashFault::kNone, nullptr},
      {"16 bits without a table", &noTable, SplashFault::kNoPalette, "CreatePalette() Failed"},
      {"a header the reader refuses", &refusedHeader, SplashFault::kNotADib,
       "%s is not a Legitimate DIB File!"},
      {"a compressed image of 4 GiB", &hugeRle, SplashFault::kCannotLoadRle, "Could not load RLE!"},
      {"no file", nullptr, SplashFault::kCannotOpen, "Can't open file '%s'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BITMAPINFOHEADER header;
    SplashFault fault;
    if (c.spec != nullptr) {
      // Named so that it outlives the call: the path passed below points into this object.
      bmp::TempFile file(bmp::Write(*c.spec));
      fault = CheckSplashBitmap(file.path.c_str(), &header);
    } else {
      fault = CheckSplashBitmap("/nonexistent/intro.bmp", &header);
    }
    // EXPECT rather than ASSERT, so that after a wrong fault the message is still checked and the
    // remaining cases still run.
    EXPECT_EQ(fault, c.fault);
    if (c.message == nullptr) {
      EXPECT_EQ(SplashFaultMessage(fault), nullptr);
    } else {
      EXPECT_STREQ(SplashFaultMessage(fault), c.message);
    }
  }
}

// The cube has 8 reds, 8 greens and 4 blues: 8 * 8 * 4 = 256 entries.
TEST(SplashCheck, ThePaletteHasTheTablesEntriesOrTheCubeOfTwoHundredFiftySix) {
  struct Case {
    uint16_t bits;
    unsigned colors, entries;
  } cases[] = {{1, 2, 2}, {4, 16, 16}, {8, 256, 256}, {8, 10, 10}, {24, 0, 256}, {16, 0, 0},
               {32, 0, 0}};
  for (const Case& c : cases) {
    Spec s;
    s.bits = c.bits;
    s.colors = bmp::Ramp(c.colors);
    // For 8 bits, a count of 0 would mean the full 256 colours, so the ten-colour case depends on
    // this being set.
    s.clrUsed = c.colors;
    s.pixels = bmp::Bytes(64);
    bmp::TempFile file(bmp::Write(s));
    HFILE f = OpenBitmapFile(file.path.c_str());
    ASSERT_NE(f, HFILE_ERROR);
    HGLOBAL block = ReadBitmapHeader(f);
    // Closed before the block is checked, because a failing ASSERT_NE returns from the test and
    // would leave the handle open.
    _lclose(f);
    ASSERT_NE(block, nullptr) << c.bits;
    EXPECT_EQ(SplashPaletteEntries(block), c.entries) << c.bits << " bits, " << c.colors;
    GlobalFree(block);
  }
  EXPECT_EQ(SplashPaletteEntries(nullptr), 0u);
}

}  // namespace
