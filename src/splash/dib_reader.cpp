// The DIB file reader (see dib_reader.h for the two blocks it makes).
//
// The file calls are the older ones (_lread, _llseek, _lclose, on a file that
// CreateFileA opened) and the memory is movable global memory, so the blocks
// can go to GDI as they are.
// Sizes from the file are never trusted to fit: every product is formed in 64
// bits and refused when it leaves 32 bits, and no read is longer than the
// block it fills.
#include "splash/dib_reader.h"

#include <cstring>

namespace {

constexpr DWORD kCoreHeaderBytes = 12;
constexpr DWORD kInfoHeaderBytes = 40;
constexpr WORD kBitmapSignature = 0x4D42;  // "BM" read little-endian

// Blocks larger than this are refused: positions and sizes handed to the file
// and memory calls must stay positive as 32-bit signed values.
constexpr uint64_t kLargestBlock = 0x7FFFFFFF;

DWORD HeaderSize(const void* header) {
  DWORD size;
  std::memcpy(&size, header, sizeof(size));
  return size;
}

// 2, 16 or 256 colours for 1, 4 or 8 bits per pixel; none for deeper pixels.
uint32_t ColorsForBitCount(WORD bitCount) {
  switch (bitCount) {
    case 1: return 2;
    case 4: return 16;
    case 8: return 256;
    default: return 0;
  }
}

// The colour count before it is narrowed to 16 bits.
uint32_t WideColorCount(const void* header) {
  if (HeaderSize(header) == kCoreHeaderBytes) {
    BITMAPCOREHEADER core;
    std::memcpy(&core, header, sizeof(core));
    return ColorsForBitCount(core.bcBitCount);
  }
  BITMAPINFOHEADER info;
  std::memcpy(&info, header, sizeof(info));
  return info.biClrUsed != 0 ? info.biClrUsed : ColorsForBitCount(info.biBitCount);
}

uint32_t WideColorTableBytes(const void* header) {
  uint64_t perEntry = HeaderSize(header) == kCoreHeaderBytes ? 3 : 4;
  uint64_t bytes = perEntry * WideColorCount(header);
  return bytes > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(bytes);
}

// A core header (with the 28 bytes read behind it) rewritten in place as the
// 40-byte form, with both colour fields set to the colour count.
void WidenCoreHeader(BITMAPINFOHEADER* header, uint32_t colorCount) {
  BITMAPCOREHEADER core;
  std::memcpy(&core, header, sizeof(core));
  BITMAPINFOHEADER info = {};
  info.biSize = kInfoHeaderBytes;
  info.biWidth = core.bcWidth;    // 16-bit values, widened without sign
  info.biHeight = core.bcHeight;
  info.biPlanes = core.bcPlanes;
  info.biBitCount = core.bcBitCount;
  info.biCompression = BI_RGB;
  info.biClrUsed = colorCount;
  info.biClrImportant = colorCount;
  *header = info;
}

// Three-byte entries read to the front of the table, widened in place to four
// bytes each from the last entry down, so that none is overwritten before it
// has been moved.
void WidenColorTriples(BYTE* table, uint32_t count) {
  for (uint32_t i = count; i-- > 0;) {
    RGBTRIPLE triple;
    std::memcpy(&triple, table + 3 * i, sizeof(triple));
    RGBQUAD quad = {triple.rgbtBlue, triple.rgbtGreen, triple.rgbtRed, 0};
    std::memcpy(table + 4 * i, &quad, sizeof(quad));
  }
}

// Frees a block that will not be handed out; the null result to return.
HGLOBAL Discard(HGLOBAL block) {
  if (block != nullptr) GlobalFree(block);
  return nullptr;
}

}  // namespace

uint16_t BitmapColorCount(const void* header) {
  uint32_t count = WideColorCount(header);
  return count > 0xFFFF ? 0xFFFF : static_cast<uint16_t>(count);
}

uint16_t ColorTableBytes(const void* header) {
  uint32_t bytes = WideColorTableBytes(header);
  return bytes > 0xFFFF ? 0xFFFF : static_cast<uint16_t>(bytes);
}

bool BitmapRowBytes(const BITMAPINFOHEADER& header, uint32_t* rowBytes) {
  if (header.biWidth < 0) return false;
  uint64_t bits = static_cast<uint64_t>(header.biBitCount) * static_cast<uint64_t>(header.biWidth);
  uint64_t bytes = (bits + 31) / 32 * 4;
  if (bytes > 0xFFFFFFFFu) return false;
  *rowBytes = static_cast<uint32_t>(bytes);
  return true;
}

bool BitmapImageBytes(const BITMAPINFOHEADER& header, uint32_t* imageBytes) {
  uint32_t row;
  if (!BitmapRowBytes(header, &row)) return false;
  int64_t height = header.biHeight;
  uint64_t rows = static_cast<uint64_t>(height < 0 ? -height : height);
  uint64_t bytes = row * rows;
  if (bytes > 0xFFFFFFFFu) return false;
  *imageBytes = static_cast<uint32_t>(bytes);
  return true;
}

uint32_t ReadInChunks(HFILE file, void* buffer, uint32_t count) {
  BYTE* at = static_cast<BYTE*>(buffer);
  uint32_t remaining = count;
  while (remaining > kBitmapReadChunk) {
    if (_lread(file, at, kBitmapReadChunk) != kBitmapReadChunk) return 0;
    at += kBitmapReadChunk;
    remaining -= kBitmapReadChunk;
  }
  return _lread(file, at, remaining) == remaining ? count : 0;
}

HGLOBAL ReadBitmapHeader(HFILE file) {
  if (file == HFILE_ERROR) return nullptr;

  // Offsets in the file header count from where the bitmap begins.
  LONG start = _llseek(file, 0, FILE_CURRENT);
  if (start < 0) return nullptr;

  BITMAPFILEHEADER fileHeader;
  if (_lread(file, &fileHeader, sizeof(fileHeader)) != sizeof(fileHeader)) return nullptr;
  if (fileHeader.bfType != kBitmapSignature) {
    // A bare DIB: the header starts at the first byte, the pixels follow the
    // colour table.
    fileHeader.bfOffBits = 0;
    if (_llseek(file, start, FILE_BEGIN) != start) return nullptr;
  }

  // Forty bytes also for a core header: the 28 behind it are given back below.
  BITMAPINFOHEADER header;
  if (_lread(file, &header, sizeof(header)) != sizeof(header)) return nullptr;

  const bool core = header.biSize == kCoreHeaderBytes;
  if (!core && header.biSize != kInfoHeaderBytes) return nullptr;

  // The colour table must fit its 16-bit size, as the table of the 40-byte
  // form this block holds (4 bytes an entry).
  const uint32_t colorCount = WideColorCount(&header);
  if (colorCount > 0xFFFF || 4ull * colorCount > 0xFFFF) return nullptr;

  if (core) {
    WidenCoreHeader(&header, colorCount);
    if (_llseek(file, -static_cast<LONG>(sizeof(header) - kCoreHeaderBytes), FILE_CURRENT) < 0)
      return nullptr;
  }
  if (header.biSizeImage == 0) {
    uint32_t imageBytes;
    if (!BitmapImageBytes(header, &imageBytes)) return nullptr;
    header.biSizeImage = imageBytes;
  }
  if (header.biClrUsed == 0) header.biClrUsed = BitmapColorCount(&header);

  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, kInfoHeaderBytes + 4 * colorCount);
  if (block == nullptr) return nullptr;
  BYTE* bytes = static_cast<BYTE*>(GlobalLock(block));
  if (bytes == nullptr) return Discard(block);
  std::memcpy(bytes, &header, sizeof(header));

  // What a short file leaves unread of the table stays zero.
  BYTE* table = bytes + kInfoHeaderBytes;
  if (colorCount != 0) {
    if (core) {
      _lread(file, table, 3 * colorCount);
      WidenColorTriples(table, colorCount);
    } else {
      _lread(file, table, 4 * colorCount);
    }
  }
  GlobalUnlock(block);

  if (fileHeader.bfOffBits != 0) {
    uint64_t pixels = static_cast<uint64_t>(start) + fileHeader.bfOffBits;
    if (pixels > kLargestBlock ||
        _llseek(file, static_cast<LONG>(pixels), FILE_BEGIN) != static_cast<LONG>(pixels))
      return Discard(block);
  }
  return block;
}

HFILE OpenBitmapFile(const char* path) {
  // Shared as OpenFile's read mode shares the file.
  HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  return file == INVALID_HANDLE_VALUE ? HFILE_ERROR
                                      : static_cast<HFILE>(reinterpret_cast<intptr_t>(file));
}

HGLOBAL LoadPackedBitmap(const char* path) {
  HFILE file = OpenBitmapFile(path);
  if (file == HFILE_ERROR) return nullptr;

  HGLOBAL block = ReadBitmapHeader(file);
  BITMAPINFOHEADER header;
  if (block == nullptr || !CopyBitmapHeader(block, &header)) {
    _lclose(file);
    return Discard(block);
  }

  const uint32_t tableBytes = ColorTableBytes(&header);
  uint32_t pixelBytes = header.biSizeImage;
  if (header.biCompression == BI_RGB) {
    // GDI reads whole rows of an uncompressed bitmap whatever biSizeImage
    // says: the block holds at least that much, zero where the file ends.
    uint32_t imageBytes;
    if (!BitmapImageBytes(header, &imageBytes)) pixelBytes = 0xFFFFFFFFu;
    else if (imageBytes > pixelBytes) pixelBytes = imageBytes;
  }
  const uint64_t total = static_cast<uint64_t>(header.biSize) + tableBytes + pixelBytes;
  HGLOBAL grown = total > kLargestBlock
                      ? nullptr
                      : GlobalReAlloc(block, static_cast<size_t>(total),
                                      GMEM_MOVEABLE | GMEM_ZEROINIT);
  if (grown == nullptr) {
    _lclose(file);
    return Discard(block);
  }
  block = grown;

  BYTE* bytes = static_cast<BYTE*>(GlobalLock(block));
  if (bytes == nullptr) {
    _lclose(file);
    return Discard(block);
  }
  // The growth zero-filled the pixel area, so a short file needs no check.
  ReadInChunks(file, bytes + header.biSize + tableBytes, pixelBytes);
  GlobalUnlock(block);
  _lclose(file);
  return block;
}

bool CopyBitmapHeader(HGLOBAL block, BITMAPINFOHEADER* header) {
  if (block == nullptr || GlobalSize(block) < sizeof(BITMAPINFOHEADER)) return false;
  const void* bytes = GlobalLock(block);
  if (bytes == nullptr) return false;
  std::memcpy(header, bytes, sizeof(*header));
  GlobalUnlock(block);
  if (header->biSize == kInfoHeaderBytes) {
    uint32_t imageBytes;
    if (header->biSizeImage == 0 && BitmapImageBytes(*header, &imageBytes))
      header->biSizeImage = imageBytes;
    if (header->biClrUsed == 0) header->biClrUsed = BitmapColorCount(header);
  }
  return true;
}
