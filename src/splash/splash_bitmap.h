// The splash bitmap's objects: its header block, a logical palette, the whole
// bitmap in memory and the device-dependent bitmap that the splash window
// copies to the screen (win32 only).
#pragma once
#include "winapi.h"

struct SplashBitmap {
  HGLOBAL headerBlock;   // header and colour table (see dib_reader.h)
  HPALETTE palette;      // made from headerBlock
  HGLOBAL packedBitmap;  // the whole bitmap, or null when an uncompressed one failed to load
  HBITMAP deviceBitmap;  // made from packedBitmap, or null with it
  bool bitmapLoaded;     // set once the palette exists; painting and palette work need it
};
extern SplashBitmap splashBitmap;

// Fills splashBitmap from the file; every failure ends the process with its
// message in a fatal box.
void LoadSplashBitmap(const char* path);
// Releases whatever splashBitmap holds and empties it; harmless when empty.
void FreeSplashBitmap();
// A palette of the header block's colour table, or the fixed 256-entry colour
// cube for a 24-bit bitmap without one; null when neither applies.
HPALETTE MakeBitmapPalette(HGLOBAL headerBlock);
// The device-dependent bitmap of a packed bitmap, made on the screen with the
// palette (when given) realised; null on failure. Shows the wait cursor.
HBITMAP MakeDeviceBitmap(HGLOBAL packedBitmap, HPALETTE palette);
