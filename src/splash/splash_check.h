// Whether the loader can show a bitmap file as its splash: the portable half
// of loading it (the file, its header, the palette it would make, the whole
// bitmap when it is compressed), with the loader's own messages for each
// refusal. The loader loads its splash through the same steps
// (splash_bitmap_win32.cpp); redtool checks a splash with them before it packs.
#pragma once
#include <cstdint>

#include "winapi.h"

// The loader's fatal messages (formats: %s is the bitmap's path).
constexpr char kSplashCannotOpenMessage[] = "Can't open file '%s'";
constexpr char kSplashNotADibMessage[] = "%s is not a Legitimate DIB File!";
constexpr char kSplashNoPaletteMessage[] = "CreatePalette() Failed";
constexpr char kSplashRleMessage[] = "Could not load RLE!";

// The entries of the palette the splash makes from a HeaderBlock: its colour
// table's, or the 256 of a fixed colour cube for a 24-bit bitmap without
// one; 0 when there is none to make (not a 40-byte header, no colour table at
// another depth, or a table the block does not hold).
unsigned SplashPaletteEntries(HGLOBAL headerBlock);

enum class SplashFault : uint8_t {
  kNone,
  kCannotOpen,     // the file cannot be opened
  kNotADib,        // its header is refused
  kNoPalette,      // no palette can be made of it
  kCannotLoadRle,  // a compressed bitmap that cannot be read whole
};

// The first refusal the loader meets loading the file at path as its splash
// (the device bitmap that the display then makes of it aside).
SplashFault CheckSplashBitmap(const char* path, BITMAPINFOHEADER* header);

// The loader's message for a fault (a format, see above); null for kNone.
const char* SplashFaultMessage(SplashFault fault);
