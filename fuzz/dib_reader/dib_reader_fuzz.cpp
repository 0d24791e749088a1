// Fuzz target: the DIB file reader on any bytes.
//
// Input: one byte that gives the start offset of the bitmap within the file
// (0 to 15, with the bytes in front left as they are), then the file's bytes.
// The reader is run as the splash loader runs it: ReadBitmapHeader from the
// start offset, then LoadPackedBitmap of the whole file. Beyond what the
// sanitizers see, the blocks are checked to hold what their headers promise.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "splash/dib_reader.h"
#include "winapi.h"

namespace {

int inputFile = -1;  // one memory file, rewritten for every input
char inputPath[64];

void PutInput(const uint8_t* data, size_t size) {
  if (inputFile < 0) {
    inputFile = memfd_create("fuzz-bitmap", 0);
    std::snprintf(inputPath, sizeof inputPath, "/proc/self/fd/%d", inputFile);
  }
  ftruncate(inputFile, 0);
  for (size_t done = 0; done < size;) {
    ssize_t n = pwrite(inputFile, data + done, size - done, static_cast<off_t>(done));
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
}

// Blocks beyond 8 MiB are refused, as a machine short of memory would: the
// reader must cope, and the fuzzer's memory stays small.
bool ModestBlocks(size_t bytes) { return bytes <= (8u << 20); }

void Check(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "dib_reader_fuzz: %s\n", what);
    std::abort();
  }
}

// A block's header as the reader left it: the 40-byte form, sized for its table.
BITMAPINFOHEADER CheckHeaderBlock(HGLOBAL block) {
  BITMAPINFOHEADER header;
  Check(CopyBitmapHeader(block, &header), "CopyBitmapHeader refused a block of the reader");
  Check(header.biSize == sizeof(BITMAPINFOHEADER), "the block's header is not the 40-byte form");
  Check(GlobalSize(block) >= sizeof(header) + ColorTableBytes(&header),
        "the block is smaller than its header and colour table");
  return header;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  HostSetGlobalAllocHook(ModestBlocks);
  const LONG start = data[0] % 16;
  PutInput(data + 1, size - 1);

  OFSTRUCT info;
  HFILE file = OpenFile(inputPath, &info, OF_READ);
  if (file == HFILE_ERROR) return 0;
  _llseek(file, start, FILE_BEGIN);
  HGLOBAL headerBlock = ReadBitmapHeader(file);
  if (headerBlock != nullptr) {
    BITMAPINFOHEADER header = CheckHeaderBlock(headerBlock);
    Check(GlobalSize(headerBlock) == sizeof(header) + 4u * BitmapColorCount(&header),
          "the header block is not exactly header and table");
    GlobalFree(headerBlock);
  }
  _lclose(file);

  HGLOBAL packed = LoadPackedBitmap(inputPath);
  if (packed != nullptr) {
    BITMAPINFOHEADER header = CheckHeaderBlock(packed);
    uint64_t pixels = GlobalSize(packed) - sizeof(header) - ColorTableBytes(&header);
    Check(pixels >= header.biSizeImage, "the packed bitmap holds fewer pixel bytes than biSizeImage");
    uint32_t rows;
    if (header.biCompression == BI_RGB && BitmapImageBytes(header, &rows))
      Check(pixels >= rows, "an uncompressed packed bitmap holds less than its rows");
    GlobalFree(packed);
  }
  return 0;
}
