// The portable splash check (see splash_check.h).
#include "splash/splash_check.h"

#include <cstring>

#include "splash/dib_reader.h"

// Runs the loader's steps on a bitmap file without making any GDI object. The check reads the
// header block, takes the palette size from it and reads the whole file only when compressed; each
// refusal maps to a loader message.
unsigned SplashPaletteEntries(HGLOBAL headerBlock) {
  if (headerBlock == nullptr) return 0;
  const BYTE* bytes = static_cast<const BYTE*>(GlobalLock(headerBlock));
  if (bytes == nullptr) return 0;
  BITMAPINFOHEADER header;
  std::memcpy(&header, bytes, sizeof header);
  const unsigned colorCount = header.biSize == sizeof(BITMAPINFOHEADER) ? BitmapColorCount(bytes) : 0;
  const bool cube = colorCount == 0 && header.biBitCount == 24;
  // An 8-bit header with biClrUsed 0 gives 256 entries and needs 40 + 1024 = 1064 bytes below; the
  // cube needs only the 40, as colorCount stays 0.
  unsigned entries = cube ? 256 : colorCount;
  // The table must lie inside the block (a HeaderBlock always holds it).
  if (header.biSize != sizeof(BITMAPINFOHEADER) ||
      GlobalSize(headerBlock) < header.biSize + 4ull * colorCount)
    entries = 0;
  GlobalUnlock(headerBlock);
  return entries;
}

SplashFault CheckSplashBitmap(const char* path, BITMAPINFOHEADER* header) {
  // Cleared first, so the early returns leave zeros.
  std::memset(header, 0, sizeof *header);
  HFILE file = OpenBitmapFile(path);
  if (file == HFILE_ERROR) return SplashFault::kCannotOpen;
  HGLOBAL headerBlock = ReadBitmapHeader(file);
  _lclose(file);
  if (headerBlock == nullptr) return SplashFault::kNotADib;
  CopyBitmapHeader(headerBlock, header);
  SplashFault fault = SplashFault::kNone;
  // Tested before compression, as in the loader, so the same fault comes first.
  if (SplashPaletteEntries(headerBlock) == 0) {
    fault = SplashFault::kNoPalette;
  } else if (header->biCompression != BI_RGB) {
    // A trial read, freed at once; an uncompressed bitmap skips it because the loader tolerates
    // that failure.
    HGLOBAL whole = LoadPackedBitmap(path);
    if (whole == nullptr) fault = SplashFault::kCannotLoadRle;
    else GlobalFree(whole);
  }
  GlobalFree(headerBlock);
  return fault;
}

const char* SplashFaultMessage(SplashFault fault) {
  switch (fault) {
    case SplashFault::kCannotOpen: return kSplashCannotOpenMessage;
    case SplashFault::kNotADib: return kSplashNotADibMessage;
    case SplashFault::kNoPalette: return kSplashNoPaletteMessage;
    case SplashFault::kCannotLoadRle: return kSplashRleMessage;
    case SplashFault::kNone: break;
  }
  return nullptr;
}
