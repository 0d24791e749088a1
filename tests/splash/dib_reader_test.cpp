// The DIB file reader on bitmaps that the tests write themselves.
#include "splash/dib_reader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "splash/bmp_writer.h"

namespace {

using bmp::Color;
using bmp::Spec;

// A block's bytes, copied out; the block is freed. Blocks come back unlocked:
// one lock taken here is the only one, so its release leaves none.
std::vector<uint8_t> TakeBlock(HGLOBAL block) {
  // The size comes from the allocation itself, so comparisons of the returned vector also check
  // how large a block the reader asked for.
  std::vector<uint8_t> out(GlobalSize(block));
  const void* bytes = GlobalLock(block);
  if (bytes != nullptr && !out.empty()) std::memcpy(out.data(), bytes, out.size());
  // GlobalUnlock returns FALSE once the lock count has dropped to 0. If the reader had kept a lock
  // of its own, one would remain here and the call would return TRUE.
  EXPECT_FALSE(GlobalUnlock(block)) << "the reader left the block locked";
  // The handle is dead after this, so a test can take a block only once.
  GlobalFree(block);
  return out;
}

// Open descriptors of this process, to see that every path closes its file.
size_t OpenFiles() {
  // Walking the folder opens a descriptor that is counted too. It adds the same to each call, so
  // only differences between two calls mean anything.
  size_t n = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    (void)entry;
    ++n;
  }
  return n;
}

// Copied with memcpy because the vector holds plain bytes. A block too short for a header gives
// all zeros, which then fail the caller's comparisons.
BITMAPINFOHEADER HeaderOf(const std::vector<uint8_t>& block) {
  BITMAPINFOHEADER h{};
  if (block.size() >= sizeof(h)) std::memcpy(&h, block.data(), sizeof(h));
  return h;
}

// The order in a file and in a block is blue, green, red and a zero byte. A core header's triples
// must be widened to this same form.
std::vector<uint8_t> Quads(const std::vector<Color>& colors) {
  std::vector<uint8_t> out;
  for (const Color& c : colors) out.insert(out.end(), {c.blue, c.green, c.red, 0});
  return out;
}

// What ReadBitmapHeader made of a file, and where it left the file.
struct HeaderRead {
  bool ok = false;
  std::vector<uint8_t> block;
  LONG position = -1;
};

// Writes the bytes to a temporary file, moves to startAt, and lets the reader begin there. This
// allows a bitmap to sit inside a larger file.
HeaderRead ReadHeader(const std::vector<uint8_t>& file, LONG startAt = 0) {
  bmp::TempFile temp(file);
  OFSTRUCT info;
  HFILE f = OpenFile(temp.path.c_str(), &info, OF_READ);
  EXPECT_NE(f, HFILE_ERROR);
  _llseek(f, startAt, FILE_BEGIN);
  HeaderRead result;
  HGLOBAL block = ReadBitmapHeader(f);
  // The position must be asked for before the file is closed. Callers compare it with the place of
  // the first pixel byte.
  result.position = _llseek(f, 0, FILE_CURRENT);
  _lclose(f);
  // A block that came back is taken and freed here even where the test expects a refusal, so an
  // unexpected success does not leak it.
  if (block != nullptr) {
    result.ok = true;
    result.block = TakeBlock(block);
  }
  return result;
}

std::vector<uint8_t> LoadPacked(const std::vector<uint8_t>& file, bool* ok) {
  bmp::TempFile temp(file);
  HGLOBAL block = LoadPackedBitmap(temp.path.c_str());
  *ok = block != nullptr;
  // The temporary file is removed on return. The block does not depend on it, and TakeBlock frees
  // the block.
  return block ? TakeBlock(block) : std::vector<uint8_t>{};
}

// ---- Colour counts and table sizes ----------------------------------------

TEST(ColorCount, FollowsTheHeaderKindTheBitCountAndClrUsed) {
  struct Case {
    uint32_t size;
    uint16_t bits;
    uint32_t clrUsed;
    uint16_t count;
    uint16_t tableBytes;
  };
  // Core headers take 3 bytes a colour and the 40-byte form 4, so 256 colours give 768 or 1024. A
  // given count wins over the one from the bit depth: 5 colours at 4 bits take 20 bytes. 16383
  // colours take 65532 bytes, the last table size that fits 16 bits.
  const Case cases[] = {
      {12, 1, 0, 2, 6},       {12, 4, 0, 16, 48},     {12, 8, 0, 256, 768},
      {12, 24, 0, 0, 0},      {12, 16, 0, 0, 0},      {40, 1, 0, 2, 8},
      {40, 4, 0, 16, 64},     {40, 8, 0, 256, 1024},  {40, 16, 0, 0, 0},
      {40, 24, 0, 0, 0},      {40, 32, 0, 0, 0},      {40, 4, 5, 5, 20},
      {40, 24, 16, 16, 64},   {40, 8, 16383, 16383, 65532},
      // Beyond 16 bits the answers saturate; the reader refuses such headers.
      {40, 8, 16384, 16384, 0xFFFF}, {40, 8, 65536, 0xFFFF, 0xFFFF},
  };
  for (const Case& c : cases) {
    // The buffer is zeroed at full size, and a core header fills only its first 12 bytes. Both
    // functions have to tell the kinds apart by the size field at the front.
    uint8_t header[40] = {};
    if (c.size == 12) {
      BITMAPCOREHEADER core = {12, 1, 1, 1, c.bits};
      std::memcpy(header, &core, sizeof(core));
    } else {
      BITMAPINFOHEADER info = {};
      info.biSize = 40;
      info.biBitCount = c.bits;
      info.biClrUsed = c.clrUsed;
      std::memcpy(header, &info, sizeof(info));
    }
    SCOPED_TRACE(testing::Message() << "size " << c.size << " bits " << c.bits << " clrUsed "
                                    << c.clrUsed);
    EXPECT_EQ(BitmapColorCount(header), c.count);
    EXPECT_EQ(ColorTableBytes(header), c.tableBytes);
  }
}

TEST(ImageSize, RowsArePaddedToWordsAndHostileSizesAreRefused) {
  struct Case {
    int32_t width, height;
    uint16_t bits;
    bool ok;
    uint32_t row, image;
  };
  // A row is its bits rounded up to 32. For 641 pixels of 8 bits that is 5128 bits, so 161 words
  // or 644 bytes, times 480 rows 309120. At 65536 by 65536 a row of 262144 bytes fits, but the
  // product is 2 to the power of 34.
  const Case cases[] = {
      {3, 2, 24, true, 12, 24},          {1, 1, 1, true, 4, 4},
      {33, 1, 1, true, 8, 8},            {5, 3, 4, true, 4, 12},
      {640, 480, 8, true, 640, 307200},  {641, 480, 8, true, 644, 309120},
      {3, -2, 24, true, 12, 24},         // top-down: the height's absolute value
      {0, 100, 24, true, 0, 0},
      {-3, 2, 24, false, 0, 0},          // a negative width has no row size
      {0x7FFFFFFF, 1, 32, false, 0, 0},  // the row alone leaves 32 bits
      {65536, 65536, 32, false, 0, 0},   // rows fit, the image does not
      {1, INT32_MIN, 8, false, 0, 0},
  };
  for (const Case& c : cases) {
    BITMAPINFOHEADER h = {};
    h.biSize = 40;
    h.biWidth = c.width;
    h.biHeight = c.height;
    h.biBitCount = c.bits;
    uint32_t row = 0, image = 0;
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << " x " << c.bits);
    EXPECT_EQ(BitmapImageBytes(h, &image), c.ok);
    // The outputs are compared only after success. In one refused case the row alone would still
    // be computable.
    if (c.ok) {
      ASSERT_TRUE(BitmapRowBytes(h, &row));
      EXPECT_EQ(row, c.row);
      EXPECT_EQ(image, c.image);
    }
  }
}

// ---- ReadBitmapHeader ------------------------------------------------------

TEST(ReadBitmapHeader, InfoHeaderAndItsColourTableAreCopiedAsStored) {
  Spec s;
  s.bits = 8;
  s.colors = bmp::Ramp(256);
  s.pixels = bmp::Bytes(8);
  // The spec leaves the colour count and image size at 0, so the values checked below must come
  // from the reader.
  HeaderRead r = ReadHeader(bmp::Write(s));
  ASSERT_TRUE(r.ok);
  // This stops the test on a wrong size, because the comparison further down takes an iterator 40
  // bytes into the block.
  ASSERT_EQ(r.block.size(), 40u + 1024u);
  BITMAPINFOHEADER h = HeaderOf(r.block);
  EXPECT_EQ(h.biSize, 40u);
  EXPECT_EQ(h.biWidth, 4);
  EXPECT_EQ(h.biHeight, 2);
  EXPECT_EQ(h.biBitCount, 8);
  EXPECT_EQ(h.biClrUsed, 256u);     // filled in from the bit count
  EXPECT_EQ(h.biSizeImage, 8u);     // filled in: rows of 4 bytes, 2 rows
  EXPECT_EQ(std::vector<uint8_t>(r.block.begin() + 40, r.block.end()), Quads(s.colors));
  EXPECT_EQ(r.position, 14 + 40 + 1024);  // at the first pixel byte
}

TEST(ReadBitmapHeader, CoreHeadersBecomeTheFortyByteFormWithQuads) {
  struct Case {
    uint16_t bits;
    unsigned colors;
  };
  for (Case c : {Case{1, 2}, Case{4, 16}, Case{8, 256}, Case{24, 0}}) {
    SCOPED_TRACE(c.bits);
    Spec s;
    s.headerSize = 12;
    s.width = 300;  // over 255: the 16-bit fields are widened whole
    s.height = 2;
    s.bits = c.bits;
    s.colors = bmp::Ramp(c.colors);
    // The pixels cover the largest case, 1800 bytes at 24 bits. They also keep the file well above
    // the 40 bytes that the reader wants behind the file header, even for a core header.
    s.pixels = bmp::Bytes(2000);
    HeaderRead r = ReadHeader(bmp::Write(s));
    ASSERT_TRUE(r.ok);
    ASSERT_EQ(r.block.size(), 40u + 4 * c.colors);
    BITMAPINFOHEADER h = HeaderOf(r.block);
    EXPECT_EQ(h.biSize, 40u);
    EXPECT_EQ(h.biWidth, 300);
    EXPECT_EQ(h.biHeight, 2);
    EXPECT_EQ(h.biPlanes, 1);
    EXPECT_EQ(h.biBitCount, c.bits);
    EXPECT_EQ(h.biCompression, BI_RGB);
    EXPECT_EQ(h.biClrUsed, c.colors);
    EXPECT_EQ(h.biClrImportant, c.colors);
    // The expected size is worked out again here: 300 pixels of 4 bits are 1200 bits, rounded up
    // to 38 words, so 152 bytes a row and 304 for both rows.
    uint32_t row = (c.bits * 300u + 31) / 32 * 4;
    EXPECT_EQ(h.biSizeImage, row * 2);
    EXPECT_EQ(h.biXPelsPerMeter, 0);
    EXPECT_EQ(h.biYPelsPerMeter, 0);
    EXPECT_EQ(std::vector<uint8_t>(r.block.begin() + 40, r.block.end()), Quads(s.colors));
    // The file position counts the triples as stored, not the widened table. With 256 colours it
    // is 14 + 12 + 768 = 794, while the block is 1064 bytes long.
    EXPECT_EQ(r.position, LONG(14 + 12 + 3 * c.colors));
  }
}

TEST(ReadBitmapHeader, ColourCountsDecideTheBlockSize) {
  struct Case {
    const char* what;
    uint16_t bits;
    uint32_t clrUsed;
    unsigned written;  // entries in the file
    size_t blockBytes;
    uint32_t clrUsedAfter;
  };
  // The block is 40 bytes and 4 for each colour: five colours make 60. A 24-bit image may carry a
  // table as well, and its entries have to be copied and skipped before the pixels.
  const Case cases[] = {
      {"24 bits without a table", 24, 0, 0, 40, 0},
      {"4 bits with five colours", 4, 5, 5, 60, 5},
      {"24 bits with its own 16 colours", 24, 16, 16, 40 + 64, 16},
      {"1 bit", 1, 0, 2, 48, 2},
      {"16 bits without a table", 16, 0, 0, 40, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Spec s;
    s.bits = c.bits;
    s.clrUsed = c.clrUsed;
    s.colors = bmp::Ramp(c.written);
    s.pixels = bmp::Bytes(64);
    HeaderRead r = ReadHeader(bmp::Write(s));
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.block.size(), c.blockBytes);
    EXPECT_EQ(HeaderOf(r.block).biClrUsed, c.clrUsedAfter);
    EXPECT_EQ(std::vector<uint8_t>(r.block.begin() + 40, r.block.end()), Quads(s.colors));
  }
}

TEST(ReadBitmapHeader, SizeImageZeroIsFilledInAndAGivenOneKept) {
  Spec s;
  s.width = 3;
  s.height = 2;
  s.bits = 24;
  s.pixels = bmp::Bytes(24);
  // Three pixels of 24 bits are 9 bytes, padded to 12, and two rows make 24.
  EXPECT_EQ(HeaderOf(ReadHeader(bmp::Write(s)).block).biSizeImage, 24u);
  s.sizeImage = 1000;
  // A size that is present is not compared with the rows: 1000 stays, although 24 bytes would do.
  EXPECT_EQ(HeaderOf(ReadHeader(bmp::Write(s)).block).biSizeImage, 1000u);
}

TEST(ReadBitmapHeader, TopDownBitmapsKeepTheirSignAndGetAPositiveImageSize) {
  Spec s;
  s.width = 3;
  s.height = -2;
  s.bits = 24;
  s.pixels = bmp::Bytes(24);
  HeaderRead r = ReadHeader(bmp::Write(s));
  ASSERT_TRUE(r.ok);
  // The negative height says that the top row comes first. Making it positive in the header would
  // turn the picture upside down, so only the size calculation uses the absolute value.
  EXPECT_EQ(HeaderOf(r.block).biHeight, -2);
  EXPECT_EQ(HeaderOf(r.block).biSizeImage, 24u);
}

TEST(ReadBitmapHeader, FindsThePixelsWhereverTheFileSaysTheyAre) {
  struct Case {
    const char* what;
    bool fileHeader;
    uint32_t offBits;  // all bits set: right behind the table
    size_t gap;
    LONG prefix;       // bytes in front of the bitmap in the same file
    LONG expected;     // position of the pixels, from the start of the file
  };
  // With an offset of 0 the gap is not noticed, and the position is its first byte, 118. With 100
  // bytes in front, the stored offset counts from the "BM", so the pixels are at 100 + 124 = 224.
  const Case cases[] = {
      {"bfOffBits behind the table", true, 0xFFFFFFFFu, 0, 0, 14 + 40 + 64},
      {"bfOffBits past a gap", true, 0xFFFFFFFFu, 10, 0, 14 + 40 + 64 + 10},
      {"bfOffBits 0 takes the pixels to follow the table", true, 0, 10, 0, 14 + 40 + 64},
      {"a bare DIB begins at its first byte", false, 0, 0, 0, 40 + 64},
      {"offsets count from where the bitmap begins", true, 0xFFFFFFFFu, 6, 100,
       100 + 14 + 40 + 64 + 6},
      {"a bare DIB inside a larger file", false, 0, 0, 33, 33 + 40 + 64},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Spec s;
    s.fileHeader = c.fileHeader;
    s.offBits = c.offBits;
    s.bits = 4;
    s.colors = bmp::Ramp(16);
    s.gap = std::vector<uint8_t>(c.gap, 0xEE);
    s.pixels = bmp::Bytes(8);
    // The filler bytes in front make a reader that seeks from the start of the file, not from
    // where the bitmap begins, land on the wrong data.
    std::vector<uint8_t> file(c.prefix, 0x77);
    std::vector<uint8_t> bitmap = bmp::Write(s);
    file.insert(file.end(), bitmap.begin(), bitmap.end());
    HeaderRead r = ReadHeader(file, c.prefix);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.block.size(), 40u + 64u);
    EXPECT_EQ(std::vector<uint8_t>(r.block.begin() + 40, r.block.end()), Quads(s.colors));
    EXPECT_EQ(r.position, c.expected);
  }
}

TEST(ReadBitmapHeader, AShortColourTableLeavesZeros) {
  Spec s;
  s.bits = 8;
  // No colour count is given, so 8 bits promise 256 entries, 1024 bytes, of which the file has 40.
  // A short table is not a refusal, and the rest must read as zero, not as leftover memory.
  s.colors = bmp::Ramp(10);  // 246 entries missing, and no pixels
  HeaderRead r = ReadHeader(bmp::Write(s));
  ASSERT_TRUE(r.ok);
  ASSERT_EQ(r.block.size(), 40u + 1024u);
  std::vector<uint8_t> expected = Quads(s.colors);
  expected.resize(1024, 0);
  EXPECT_EQ(std::vector<uint8_t>(r.block.begin() + 40, r.block.end()), expected);
}

TEST(ReadBitmapHeader, RefusesWhatItCannotRead) {
  // Starts from a bitmap that the reader accepts and applies one change, so a refusal can be put
  // down to that change.
  auto with = [](auto change) {
    Spec s;
    s.bits = 8;
    s.colors = bmp::Ramp(256);
    s.pixels = bmp::Bytes(8);
    change(s);
    return bmp::Write(s);
  };
  auto truncated = [](std::vector<uint8_t> bytes, size_t n) {
    bytes.resize(n);
    return bytes;
  };
  struct Case {
    const char* what;
    std::vector<uint8_t> file;
  };
  // The limits are met closely: 14 + 39 bytes are one short of a full header, and 16384 colours
  // need 65536 bytes, one more than 16 bits hold. A row of 0x40000000 pixels still fits 32 bits,
  // and only the 0x100 rows take it beyond. The last offset does not fit a signed 32-bit file
  // position.
  const Case cases[] = {
      {"a 64-byte header", with([](Spec& s) { s.headerSize = 64; })},
      {"a 108-byte header", with([](Spec& s) { s.headerSize = 108; })},
      {"a 124-byte header", with([](Spec& s) { s.headerSize = 124; })},
      {"a header size of 0", with([](Spec& s) { s.headerSize = 0; })},
      {"a bare DIB with a 108-byte header",
       with([](Spec& s) { s.headerSize = 108; s.fileHeader = false; })},
      {"text, not a bitmap", std::vector<uint8_t>(60, 'x')},
      {"an empty file", {}},
      {"13 bytes", truncated(with([](Spec&) {}), 13)},
      {"a file header and 39 bytes", truncated(with([](Spec&) {}), 14 + 39)},
      {"a complete core file with fewer than 40 bytes behind its file header",
       with([](Spec& s) { s.headerSize = 12; s.bits = 24; s.width = 1; s.height = 1;
                          s.colors.clear(); s.pixels = bmp::Bytes(4); })},
      {"a colour count of 65536", with([](Spec& s) { s.clrUsed = 65536; })},
      {"a colour count of 4294967295", with([](Spec& s) { s.clrUsed = 0xFFFFFFFFu; })},
      {"a colour table of 65536 bytes", with([](Spec& s) { s.clrUsed = 16384; })},
      {"an image size that leaves 32 bits",
       with([](Spec& s) { s.width = 0x40000000; s.height = 0x100; s.bits = 24; })},
      {"a negative width without an image size", with([](Spec& s) { s.width = -4; })},
      {"pixels beyond 2 GiB", with([](Spec& s) { s.offBits = 0x90000000u; })},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(ReadHeader(c.file).ok);
  }
}

TEST(ReadBitmapHeader, TheLargestColourTableThatFitsIsAccepted) {
  Spec s;
  s.bits = 8;
  // 16383 entries of 4 bytes are 65532, just under the limit. The file holds only 300 of them, so
  // this also relies on a short table being accepted.
  s.clrUsed = 16383;
  s.colors = bmp::Ramp(300);
  HeaderRead r = ReadHeader(bmp::Write(s));
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.block.size(), 40u + 4 * 16383u);
}

TEST(ReadBitmapHeader, AnInvalidHandleGivesNull) { EXPECT_EQ(ReadBitmapHeader(HFILE_ERROR), nullptr); }

bool RefuseAll(size_t) { return false; }

TEST(ReadBitmapHeader, NoMemoryGivesNull) {
  Spec s;
  s.colors = bmp::Ramp(256);
  HostSetGlobalAllocHook(RefuseAll);
  HeaderRead r = ReadHeader(bmp::Write(s));
  // The hook stays in force until it is cleared. It is removed before the check so that later
  // allocations, in this test and the next ones, are not refused too.
  HostSetGlobalAllocHook(nullptr);
  EXPECT_FALSE(r.ok);
}

// ---- LoadPackedBitmap ------------------------------------------------------

TEST(LoadPackedBitmap, HoldsHeaderTableAndPixelsAsStored) {
  struct Case {
    const char* what;
    uint16_t bits;
    uint32_t compression;
    unsigned colors;
    int32_t width, height;
    uint32_t sizeImage;
    size_t pixelBytes;
  };
  // Forty pixels of 1 bit round up to 8 bytes a row, as do nine of 4 bits. For the run-length
  // cases the rows say nothing about the stored length, so biSizeImage, 13 or 9, decides it.
  const Case cases[] = {
      {"1 bit", 1, BI_RGB, 2, 40, 3, 0, 8 * 3},
      {"4 bits", 4, BI_RGB, 16, 9, 2, 0, 8 * 2},
      {"8 bits", 8, BI_RGB, 256, 5, 3, 0, 8 * 3},
      {"24 bits", 24, BI_RGB, 0, 3, 2, 0, 24},
      {"BI_RLE8", 8, BI_RLE8, 256, 64, 64, 13, 13},
      {"BI_RLE4", 4, BI_RLE4, 16, 64, 64, 9, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Spec s;
    s.bits = c.bits;
    s.compression = c.compression;
    s.width = c.width;
    s.height = c.height;
    s.sizeImage = c.sizeImage;
    s.colors = bmp::Ramp(c.colors);
    s.pixels = bmp::Bytes(c.pixelBytes, 3);
    bool ok;
    std::vector<uint8_t> block = LoadPacked(bmp::Write(s), &ok);
    ASSERT_TRUE(ok);
    const size_t table = 4 * c.colors;
    // The three parts lie without a gap between them: header, table, pixels. Whoever uses the
    // block finds the pixels from the header and the colour count alone.
    ASSERT_EQ(block.size(), 40 + table + c.pixelBytes);
    EXPECT_EQ(HeaderOf(block).biSizeImage, c.pixelBytes);
    EXPECT_EQ(std::vector<uint8_t>(block.begin() + 40, block.begin() + 40 + table),
              Quads(s.colors));
    EXPECT_EQ(std::vector<uint8_t>(block.begin() + 40 + table, block.end()), s.pixels);
  }
}

TEST(LoadPackedBitmap, CoreHeaderPixelsFollowTheWidenedTable) {
  Spec s;
  s.headerSize = 12;
  s.bits = 8;
  s.width = 4;
  s.height = 2;
  s.colors = bmp::Ramp(256);
  s.pixels = bmp::Bytes(8);
  bool ok;
  std::vector<uint8_t> block = LoadPacked(bmp::Write(s), &ok);
  ASSERT_TRUE(ok);
  ASSERT_EQ(block.size(), 40u + 1024u + 8u);
  // The pixels move from byte 794 in the file to byte 1064 in the block, since the header grows
  // from 12 to 40 bytes and the table from 768 to 1024.
  EXPECT_EQ(std::vector<uint8_t>(block.begin() + 1064, block.end()), s.pixels);
}

TEST(LoadPackedBitmap, PixelsMissingFromTheFileAreZero) {
  Spec s;
  s.bits = 24;
  s.width = 100;
  s.height = 400;  // 120000 bytes: several pieces
  // A row takes 300 bytes, so 400 rows need 120000. The file ends after 50000, and what was there
  // must be kept, with zeros for the other 70000.
  std::vector<uint8_t> present = bmp::Bytes(50000);
  s.pixels = present;
  bool ok;
  std::vector<uint8_t> block = LoadPacked(bmp::Write(s), &ok);
  ASSERT_TRUE(ok);
  ASSERT_EQ(block.size(), 40u + 120000u);
  std::vector<uint8_t> expected = present;
  expected.resize(120000, 0);
  EXPECT_EQ(std::vector<uint8_t>(block.begin() + 40, block.end()), expected);
}

TEST(LoadPackedBitmap, AnUncompressedImageGetsWholeRowsWhateverSizeImageSays) {
  Spec s;
  s.bits = 8;
  s.width = 8;
  s.height = 4;      // 32 bytes of rows
  s.sizeImage = 10;  // too few
  s.colors = bmp::Ramp(256);
  s.pixels = bmp::Bytes(32);
  bool ok;
  std::vector<uint8_t> block = LoadPacked(bmp::Write(s), &ok);
  ASSERT_TRUE(ok);
  // The block has room for 4 rows of 8 bytes, not for the 10 bytes the header names. Code that
  // goes by width and height would otherwise read past the block's end.
  ASSERT_EQ(block.size(), 40u + 1024u + 32u);
  EXPECT_EQ(HeaderOf(block).biSizeImage, 10u);  // the header as stored
  EXPECT_EQ(std::vector<uint8_t>(block.begin() + 1064, block.end()), s.pixels);
}

TEST(LoadPackedBitmap, ACompressedImageTakesItsSizeImageAsGiven) {
  Spec s;
  s.bits = 8;
  s.compression = BI_RLE8;
  s.width = 100;
  s.height = 100;
  s.sizeImage = 6;
  s.colors = bmp::Ramp(256);
  // The length of run-length data cannot be worked out from 100 by 100 pixels, so the header's 6
  // bytes are the only measure, and the two behind them stay out of the block.
  s.pixels = {2, 7, 0, 0, 0, 1, 0xAA, 0xBB};  // two bytes beyond biSizeImage
  bool ok;
  std::vector<uint8_t> block = LoadPacked(bmp::Write(s), &ok);
  ASSERT_TRUE(ok);
  ASSERT_EQ(block.size(), 40u + 1024u + 6u);
  EXPECT_EQ(std::vector<uint8_t>(block.begin() + 1064, block.end()),
            std::vector<uint8_t>(s.pixels.begin(), s.pixels.begin() + 6));
}

TEST(LoadPackedBitmap, ATopDownBitmapLoadsWithTheHeightsAbsoluteValue) {
  Spec s;
  s.bits = 24;
  s.width = 3;
  s.height = -2;
  s.pixels = bmp::Bytes(24);
  bool ok;
  std::vector<uint8_t> block = LoadPacked(bmp::Write(s), &ok);
  ASSERT_TRUE(ok);
  // Two rows of 12 bytes, counted from the height without its sign. The rows stay in file order
  // and the header keeps its -2.
  ASSERT_EQ(block.size(), 40u + 24u);
  EXPECT_EQ(HeaderOf(block).biHeight, -2);
  EXPECT_EQ(std::vector<uint8_t>(block.begin() + 40, block.end()), s.pixels);
}

// Requests that the allocation hook saw; the first few are granted.
std::vector<size_t> requests;
// The hook is a plain function, so its limit and its record live outside it. A test sets this and
// clears the requests before it installs the hook.
size_t grantedRequests = 0;
// The request is recorded before it is judged, so refused ones are counted too. With a limit of 1
// the header's block is granted and the growth for the pixels is refused.
bool GrantFirst(size_t bytes) {
  requests.push_back(bytes);
  return requests.size() <= grantedRequests;
}

TEST(LoadPackedBitmap, RefusesAndFreesWhenTheBlockCannotGrow) {
  struct Case {
    const char* what;
    uint32_t compression;
    uint32_t sizeImage;
    int32_t width;
    size_t requestsSeen;  // a block too large is refused without asking
  };
  // 0xFFFFFFF0 bytes with the 1064 in front of them exceed 32 bits. A given image size of 100 gets
  // a negative width past the header reading, so the row calculation has to refuse it. Two rows of
  // 0x7FFFFFF0 bytes also pass 32 bits once header and table are added.
  const Case cases[] = {
      {"no memory for the pixels", BI_RGB, 0, 4, 2},
      {"an image of 4 GiB", BI_RLE8, 0xFFFFFFF0u, 4, 1},
      {"rows of a negative width", BI_RGB, 100, -4, 1},
      {"rows beyond 2 GiB", BI_RGB, 100, 0x7FFFFFF0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Spec s;
    s.compression = c.compression;
    s.sizeImage = c.sizeImage;
    s.width = c.width;
    s.colors = bmp::Ramp(256);
    s.pixels = bmp::Bytes(8);
    requests.clear();
    // Letting the first request through gets the reader as far as the growth, where it holds a
    // block that it must free on failure.
    grantedRequests = 1;
    HostSetGlobalAllocHook(GrantFirst);
    bool ok;
    LoadPacked(bmp::Write(s), &ok);
    HostSetGlobalAllocHook(nullptr);
    EXPECT_FALSE(ok);
    EXPECT_EQ(requests.size(), c.requestsSeen);
  }
}

TEST(LoadPackedBitmap, ClosesTheFileOnEveryPath) {
  Spec good;
  good.colors = bmp::Ramp(256);
  good.pixels = bmp::Bytes(8);
  Spec refused = good;
  refused.headerSize = 124;
  Spec tooLarge = good;
  tooLarge.compression = BI_RLE8;
  tooLarge.sizeImage = 0xFFFFFFF0u;
  const size_t before = OpenFiles();
  // These three take the path of success, of a refused header, and of a size that is refused after
  // the header was read. The part below adds a failed allocation while the file is open.
  for (const Spec* s : {&good, &refused, &tooLarge}) {
    bool ok;
    LoadPacked(bmp::Write(*s), &ok);
  }
  requests.clear();
  grantedRequests = 1;
  // With one request granted, the header's block exists and the file is still open when the second
  // allocation is refused.
  HostSetGlobalAllocHook(GrantFirst);  // the growth fails
  bool ok;
  LoadPacked(bmp::Write(good), &ok);
  HostSetGlobalAllocHook(nullptr);
  EXPECT_FALSE(ok);
  EXPECT_EQ(OpenFiles(), before);
}

TEST(LoadPackedBitmap, RefusesMissingFilesAndRefusedHeaders) {
  // A file that cannot be opened gives null, the same answer as a refused header, so a caller
  // cannot tell the two apart by the result.
  EXPECT_EQ(LoadPackedBitmap("/nonexistent/intro.bmp"), nullptr);
  Spec s;
  s.headerSize = 108;
  bool ok;
  LoadPacked(bmp::Write(s), &ok);
  EXPECT_FALSE(ok);
}

// ---- CopyBitmapHeader ------------------------------------------------------

TEST(CopyBitmapHeader, FillsInZerosInTheCopyOnly) {
  BITMAPINFOHEADER stored = {};
  stored.biSize = 40;
  stored.biWidth = 3;
  stored.biHeight = 2;
  stored.biBitCount = 4;
  // Room for the header and the 16 colours that 4 bits imply, all zero. The colour count and image
  // size are left at 0 for the copy to fill in.
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 40 + 64);
  std::memcpy(GlobalLock(block), &stored, sizeof(stored));
  GlobalUnlock(block);

  BITMAPINFOHEADER copy = {};
  ASSERT_TRUE(CopyBitmapHeader(block, &copy));
  // Three pixels of 4 bits are 12 bits, padded to 4 bytes, and two rows make 8.
  EXPECT_EQ(copy.biSizeImage, 8u);
  EXPECT_EQ(copy.biClrUsed, 16u);
  EXPECT_EQ(copy.biWidth, 3);
  // The block still holds 0, so the values went into the copy alone. TakeBlock also shows that
  // CopyBitmapHeader released its lock, and it frees the block.
  EXPECT_EQ(HeaderOf(TakeBlock(block)).biSizeImage, 0u);
}

TEST(CopyBitmapHeader, ANullHandleGivesFalse) {
  BITMAPINFOHEADER copy = {};
  EXPECT_FALSE(CopyBitmapHeader(nullptr, &copy));
}

// ---- ReadInChunks ----------------------------------------------------------

TEST(ReadInChunks, ReadsInPiecesOfAtMost32768Bytes) {
  struct Case {
    uint32_t count;
    std::vector<unsigned> reads;
  };
  // A count of 0 still makes one read of 0 bytes. An exact multiple of 32768 has no empty read
  // after it. 70000 is two full pieces and 4464.
  const Case cases[] = {
      {0, {0}},
      {1, {1}},
      {32768, {32768}},
      {32769, {32768, 1}},
      {65536, {32768, 32768}},
      {70000, {32768, 32768, 4464}},
  };
  bmp::TempFile temp(bmp::Bytes(70000));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    OFSTRUCT info;
    HFILE f = OpenFile(temp.path.c_str(), &info, OF_READ);
    // One byte more than asked for, set to 0xCC, shows a write past the count.
    std::vector<uint8_t> buffer(c.count + 1, 0xCC);
    // The log goes on counting across calls, so it is emptied right before the read it should
    // describe.
    HostLreadLog() = {};
    EXPECT_EQ(ReadInChunks(f, buffer.data(), c.count), c.count);
    HostReadLog log = HostLreadLog();
    _lclose(f);
    EXPECT_EQ(std::vector<unsigned>(log.sizes, log.sizes + log.calls), c.reads);
    // Bytes gives the same values from the start whatever the length, so a shorter run equals the
    // beginning of the 70000-byte file.
    std::vector<uint8_t> expected = bmp::Bytes(c.count);
    expected.push_back(0xCC);  // nothing written past the count
    EXPECT_EQ(buffer, expected);
  }
}

TEST(ReadInChunks, AShortPieceEndsTheReadWithZero) {
  struct Case {
    size_t fileBytes;
    uint32_t count;
    std::vector<unsigned> reads;
  };
  // The sizes are those asked for, not those received: from 40000 bytes the second piece gets 7232
  // of its 32768, and no third is tried.
  const Case cases[] = {
      {1000, 70000, {32768}},           // the first piece is short: nothing more is read
      {40000, 70000, {32768, 32768}},   // the second is short
      {32768, 32769, {32768, 1}},       // the remainder is missing
      {10, 20, {20}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    bmp::TempFile temp(bmp::Bytes(c.fileBytes));
    OFSTRUCT info;
    HFILE f = OpenFile(temp.path.c_str(), &info, OF_READ);
    std::vector<uint8_t> buffer(c.count);
    HostLreadLog() = {};
    // The result is 0, not the number of bytes that did arrive, so a caller learns only that the
    // read was incomplete.
    EXPECT_EQ(ReadInChunks(f, buffer.data(), c.count), 0u);
    HostReadLog log = HostLreadLog();
    _lclose(f);
    EXPECT_EQ(std::vector<unsigned>(log.sizes, log.sizes + log.calls), c.reads);
  }
}

}  // namespace
