// The DIB file reader: a Windows bitmap file (BMP or a bare DIB) read into
// movable global memory in the packed layout that GDI takes directly.
//
// Two kinds of block come out, both GMEM_MOVEABLE | GMEM_ZEROINIT, owned by the
// caller (GlobalFree) and locked only while the reader touches them:
//   HeaderBlock   a 40-byte BITMAPINFOHEADER (also for files with a 12-byte
//                 core header), then the colour table as RGBQUAD entries.
//   PackedBitmap  the same, followed directly by the pixel data as stored in the
//                 file (padded rows, or the BI_RLE8 / BI_RLE4 stream).
// Nothing here shows a message: every failure is a null or false result, and
// the caller decides what to report.
#pragma once
#include <cstdint>

#include "winapi.h"

// Pixel data is read in pieces of at most this many bytes.
constexpr uint32_t kBitmapReadChunk = 32768;

// Reads the file header, the bitmap header and the colour table from the
// file's current position (offsets in the file header count from there). A
// HeaderBlock, with the file left at the first byte of the pixel data; null for
// an invalid handle, a short header, a header size other than 12 or 40, a
// colour table that would not fit its 16-bit size, an image size that cannot
// be computed in 32 bits, or no memory.
HGLOBAL ReadBitmapHeader(HFILE file);

// Opens a bitmap file for reading with the older file calls; HFILE_ERROR when
// it cannot be opened. Any path that fits the loader's 260-character fields
// is taken (OpenFile stops at 128 characters); a Win32 file handle is also
// the older calls' file handle.
HFILE OpenBitmapFile(const char* path);

// Opens the file and reads the whole bitmap into one PackedBitmap; null when
// the file cannot be opened, its header is refused, or the block cannot be made
// large enough. A file shorter than its image leaves the missing bytes zero.
HGLOBAL LoadPackedBitmap(const char* path);

// Copies the first 40 bytes of a HeaderBlock or PackedBitmap into *header; for
// a 40-byte header a biSizeImage of 0 becomes the computed image size and a
// biClrUsed of 0 the colour count, in the copy only. False for a null handle
// or a block too small to hold a header.
bool CopyBitmapHeader(HGLOBAL block, BITMAPINFOHEADER* header);

// The colour count of a BITMAPCOREHEADER or BITMAPINFOHEADER: biClrUsed when
// it is set, else 2, 16 or 256 for 1, 4 or 8 bits per pixel, else 0. A
// biClrUsed beyond 16 bits gives 0xFFFF (the reader refuses such headers).
uint16_t BitmapColorCount(const void* header);

// The colour table's size in the file: 3 bytes per entry after a core header,
// 4 after a 40-byte header; 0xFFFF when it would not fit in 16 bits.
uint16_t ColorTableBytes(const void* header);

// Reads count bytes in pieces of at most kBitmapReadChunk; count when every
// byte came, else 0 (a short piece ends the reading at once).
uint32_t ReadInChunks(HFILE file, void* buffer, uint32_t count);

// Bytes in one row of pixels: ((bits * width + 31) / 32) * 4. False when the
// width is negative or the result does not fit in 32 bits.
bool BitmapRowBytes(const BITMAPINFOHEADER& header, uint32_t* rowBytes);

// Row bytes times the height's absolute value (a top-down bitmap has a
// negative height). False when it does not fit in 32 bits.
bool BitmapImageBytes(const BITMAPINFOHEADER& header, uint32_t* imageBytes);
