// The splash bitmap and its palette. Once the driver has decided to show a
// splash the bitmap is not optional: every failure to load it is fatal.
#include "splash/splash_bitmap.h"

#include <cstdlib>
#include <cstring>

#include "diag/fatal.h"
#include "splash/dib_reader.h"
#include "splash/splash_check.h"

SplashBitmap splashBitmap = {};

namespace {

constexpr WORD kPaletteVersion = 0x300;

// Entry i of the fixed table for 24-bit bitmaps: a colour cube with red
// varying fastest; red and green in 8 steps of 32, blue in 4 steps of 64.
PALETTEENTRY CubeEntry(unsigned i) {
  PALETTEENTRY e;
  e.peRed = static_cast<BYTE>(32 * (i % 8));
  e.peGreen = static_cast<BYTE>(32 * ((i / 8) % 8));
  e.peBlue = static_cast<BYTE>(64 * (i / 64));
  e.peFlags = 0;
  return e;
}

}  // namespace

HPALETTE MakeBitmapPalette(HGLOBAL headerBlock) {
  if (headerBlock == nullptr) return nullptr;
  const unsigned entries = SplashPaletteEntries(headerBlock);
  if (entries == 0) return nullptr;
  const BYTE* bytes = static_cast<const BYTE*>(GlobalLock(headerBlock));
  if (bytes == nullptr) return nullptr;
  BITMAPINFOHEADER header;
  std::memcpy(&header, bytes, sizeof(header));
  // The colour table's entries, or the fixed cube for a 24-bit bitmap.
  const bool cube = BitmapColorCount(bytes) == 0;
  // LOGPALETTE declares one entry; the others follow it.
  auto* logical = static_cast<LOGPALETTE*>(
      std::calloc(1, sizeof(LOGPALETTE) + (entries - 1) * sizeof(PALETTEENTRY)));
  HPALETTE palette = nullptr;
  if (logical != nullptr) {
    logical->palVersion = kPaletteVersion;
    logical->palNumEntries = static_cast<WORD>(entries);
    const BYTE* table = bytes + header.biSize;
    for (unsigned i = 0; i < entries; ++i) {
      if (cube) {
        logical->palPalEntry[i] = CubeEntry(i);
      } else {
        RGBQUAD quad;
        std::memcpy(&quad, table + 4 * i, sizeof(quad));
        logical->palPalEntry[i] = {quad.rgbRed, quad.rgbGreen, quad.rgbBlue, 0};
      }
    }
    palette = CreatePalette(logical);
    std::free(logical);
  }
  GlobalUnlock(headerBlock);
  return palette;
}

HBITMAP MakeDeviceBitmap(HGLOBAL packedBitmap, HPALETTE palette) {
  if (packedBitmap == nullptr) return nullptr;
  const BYTE* bytes = static_cast<const BYTE*>(GlobalLock(packedBitmap));
  if (bytes == nullptr) return nullptr;

  // The conversion can take a while on a large bitmap.
  HCURSOR previousCursor = SetCursor(LoadCursorA(nullptr, IDC_WAIT));

  HDC screen = GetDC(nullptr);
  HPALETTE previousPalette = nullptr;
  if (palette != nullptr) {
    previousPalette = SelectPalette(screen, palette, FALSE);
    RealizePalette(screen);
  }
  const auto* info = reinterpret_cast<const BITMAPINFOHEADER*>(bytes);
  const BYTE* pixels = bytes + info->biSize + ColorTableBytes(bytes);
  HBITMAP bitmap = CreateDIBitmap(screen, info, CBM_INIT, pixels,
                                  reinterpret_cast<const BITMAPINFO*>(bytes), DIB_RGB_COLORS);
  if (palette != nullptr) SelectPalette(screen, previousPalette, FALSE);
  ReleaseDC(nullptr, screen);
  GlobalUnlock(packedBitmap);
  SetCursor(previousCursor);
  return bitmap;
}

void LoadSplashBitmap(const char* path) {
  HFILE file = OpenBitmapFile(path);
  if (file == HFILE_ERROR) FatalError(kSplashCannotOpenMessage, path);

  splashBitmap.headerBlock = ReadBitmapHeader(file);
  _lclose(file);
  if (splashBitmap.headerBlock == nullptr) FatalError(kSplashNotADibMessage, path);

  BITMAPINFOHEADER header;
  CopyBitmapHeader(splashBitmap.headerBlock, &header);

  splashBitmap.palette = MakeBitmapPalette(splashBitmap.headerBlock);
  if (splashBitmap.palette == nullptr) FatalError(kSplashNoPaletteMessage);
  splashBitmap.bitmapLoaded = true;

  // The file is opened a second time and read whole.
  splashBitmap.packedBitmap = LoadPackedBitmap(path);
  if (header.biCompression != BI_RGB && splashBitmap.packedBitmap == nullptr)
    FatalError(kSplashRleMessage);
  // An uncompressed bitmap that cannot be held is shown as an empty window.
  if (splashBitmap.packedBitmap == nullptr) return;

  splashBitmap.deviceBitmap = MakeDeviceBitmap(splashBitmap.packedBitmap, splashBitmap.palette);
  if (splashBitmap.deviceBitmap == nullptr) FatalError("Could not create bitmap!");
}

void FreeSplashBitmap() {
  if (splashBitmap.palette != nullptr) DeleteObject(splashBitmap.palette);
  if (splashBitmap.deviceBitmap != nullptr) DeleteObject(splashBitmap.deviceBitmap);
  if (splashBitmap.packedBitmap != nullptr) GlobalFree(splashBitmap.packedBitmap);
  if (splashBitmap.headerBlock != nullptr && splashBitmap.headerBlock != splashBitmap.packedBitmap)
    GlobalFree(splashBitmap.headerBlock);
  splashBitmap.palette = nullptr;
  splashBitmap.deviceBitmap = nullptr;
  splashBitmap.packedBitmap = nullptr;
  splashBitmap.headerBlock = nullptr;
  splashBitmap.bitmapLoaded = false;
}
