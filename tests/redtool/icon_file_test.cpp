// Icon files as redtool reads them, the image Windows 95 needs among them,
// and the group directory written from their images.
#include "redtool/resources/icon_file.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

// Builds icon files in memory and checks what the reader makes of them. Bitmap and Png produce
// single images, Ico puts a directory in front of them, and ReadIconFile returns either the images
// or a fault. The images then go on to be described, judged for Windows 95 or turned into a group
// directory that is read back. Bad files are made by changing bytes at fixed offsets in good ones,
// so the order and width of the fields written by the builders must stay as they are.
void Put16(std::vector<uint8_t>& b, uint32_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(std::vector<uint8_t>& b, uint32_t v) {
  Put16(b, v & 0xFFFF);
  Put16(b, v >> 16);
}
// PNG stores its numbers high byte first, unlike the icon and bitmap fields: 256 becomes 00 00 01
// 00. The shift is signed so that the loop can end at -8.
void PutBe32(std::vector<uint8_t>& b, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) b.push_back(static_cast<uint8_t>(v >> shift));
}

// An icon's bitmap: header, colour table, colour rows and mask rows.
std::vector<uint8_t> Bitmap(uint32_t width, uint32_t height, uint16_t bits, uint32_t compression = 0,
                            uint32_t coloursUsed = 0) {
  std::vector<uint8_t> b;
  Put32(b, 40);
  Put32(b, width);
  // An icon's header counts the colour rows and the mask rows together, so a 32-pixel image says
  // 64.
  Put32(b, 2 * height);
  Put16(b, 1);
  Put16(b, bits);
  Put32(b, compression);
  Put32(b, 0);
  Put32(b, 0);
  Put32(b, 0);
  Put32(b, coloursUsed);
  Put32(b, 0);
  // A colour count of 0 stands for the full table, 16 entries at 4 bits; above 8 bits there is no
  // table.
  const uint32_t table = bits <= 8 ? (coloursUsed ? coloursUsed : 1u << bits) : 0;
  b.resize(b.size() + 4 * table + (compression == 3 ? 12 : 0), 0x11);  // colours, or three masks
  // Rows are rounded up to whole 32-bit words. At 32 pixels and 4 bits a colour row takes 16 bytes
  // and a mask row 4, so the whole image is 40 + 64 + 20 * 32 = 744 bytes.
  const uint32_t row = (width * bits + 31) / 32 * 4, maskRow = (width + 31) / 32 * 4;
  b.resize(b.size() + (row + maskRow) * height, 0x22);
  return b;
}

std::vector<uint8_t> Png(uint32_t width, uint32_t height) {
  std::vector<uint8_t> b = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  // The length of the header chunk's data: two 4-byte sizes and the five bytes after them. The
  // chunk's name therefore begins at byte 12 of the file.
  PutBe32(b, 13);
  b.insert(b.end(), {'I', 'H', 'D', 'R'});
  PutBe32(b, width);
  PutBe32(b, height);
  b.insert(b.end(), {8, 6, 0, 0, 0});  // 8 bits, RGBA
  PutBe32(b, 0);                         // the chunk's CRC (not checked)
  b.insert(b.end(), 20, 0x33);
  return b;
}

// An .ico of these images; the directory's entries say 0 for planes and
// depth, as many icon editors leave them.
std::vector<uint8_t> Ico(const std::vector<std::vector<uint8_t>>& images) {
  std::vector<uint8_t> file;
  Put16(file, 0);
  Put16(file, 1);
  Put16(file, static_cast<uint32_t>(images.size()));
  // The first image follows the 6-byte head and one 16-byte entry per image, so a single image
  // starts at 22 and seven start at 118.
  uint32_t offset = 6 + 16 * static_cast<uint32_t>(images.size());
  for (const std::vector<uint8_t>& image : images) {
    // Each entry claims 32x32 whatever the image is, so a reader that trusted the directory would
    // report wrong sizes.
    file.insert(file.end(), {32, 32, 0, 0});
    Put16(file, 0);
    Put16(file, 0);
    Put32(file, static_cast<uint32_t>(image.size()));
    Put32(file, offset);
    offset += static_cast<uint32_t>(image.size());
  }
  for (const std::vector<uint8_t>& image : images) file.insert(file.end(), image.begin(), image.end());
  return file;
}

TEST(IconFile, ReadsEverySizeAndDepthFromTheImagesThemselves) {
  const std::vector<std::vector<uint8_t>> images = {
      Bitmap(32, 32, 4), Bitmap(16, 16, 8), Bitmap(48, 48, 32), Bitmap(32, 32, 1),
      Bitmap(24, 24, 24), Bitmap(32, 32, 16, 3), Png(256, 256)};
  IconFileRead read = ReadIconFile(Ico(images));
  // Stops the test here on a fault, because the image list may then be empty and indexing it would
  // be out of bounds.
  ASSERT_EQ(read.fault, "");
  ASSERT_EQ(read.images.size(), images.size());
  std::vector<std::string> seen;
  for (size_t i = 0; i < images.size(); i++) {
    EXPECT_EQ(read.images[i].bytes, images[i]) << i;
    seen.push_back(IconImageText(read.images[i]));
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"32x32, 16 colours", "16x16, 256 colours",
                                            "48x48, 32 bits", "32x32, 2 colours", "24x24, 24 bits",
                                            "32x32, 16 bits", "256x256, 32 bits (PNG)"}));
}

// Size, depth and format must all fit: the last case is a PNG of the right size and is still not
// shown.
TEST(IconFile, Windows95ShowsA32By32BitmapOf16Or256Colours) {
  struct Case {
    std::vector<uint8_t> image;
    bool shown;
  };
  const Case cases[] = {
      {Bitmap(32, 32, 4), true},   {Bitmap(32, 32, 8), true},  {Bitmap(32, 32, 1), false},
      {Bitmap(32, 32, 24), false}, {Bitmap(32, 32, 32), false}, {Bitmap(16, 16, 4), false},
      {Bitmap(48, 48, 8), false},  {Png(32, 32), false},
  };
  for (const Case& c : cases) {
    IconFileRead read = ReadIconFile(Ico({c.image}));
    ASSERT_EQ(read.fault, "");
    EXPECT_EQ(Windows95ShowsIt(read.images[0]), c.shown) << IconImageText(read.images[0]);
  }
}

TEST(IconFile, FilesThatAreNoValidIconAreRefusedSayingWhy) {
  struct Case {
    const char* what;
    std::vector<uint8_t> file;
    const char* fault;
  };
  std::vector<uint8_t> cursor = Ico({Bitmap(32, 32, 4)});
  // Byte 2 is the low byte of the file's type, where 1 means icons and 2 cursors.
  cursor[2] = 2;
  std::vector<uint8_t> none = Ico({});
  std::vector<uint8_t> pastEnd = Ico({Bitmap(32, 32, 4)});
  // The directory still promises 744 bytes from offset 22, which end at 766, but the file now has
  // 765.
  pastEnd.resize(pastEnd.size() - 1);
  std::vector<uint8_t> overDirectory = Ico({Bitmap(32, 32, 4)});
  overDirectory[6 + 12] = 4;  // the image's offset inside the directory
  std::vector<uint8_t> shortBitmap = Bitmap(32, 32, 4);
  // Cut before Ico wraps it, so the directory agrees with the 743 bytes present and only the
  // bitmap's own header shows that one is lacking.
  shortBitmap.resize(shortBitmap.size() - 1);
  std::vector<uint8_t> pngWithoutHeader = Png(32, 32);
  // Spoils the first letter of the chunk name IHDR and leaves the signature intact, so the image
  // is still taken for a PNG.
  pngWithoutHeader[12] = 'X';
  const Case cases[] = {
      {"empty", {}, "not an icon file"},
      {"a bitmap file", {'B', 'M', 0, 0, 0, 0, 0, 0}, "not an icon file"},
      {"a cursor", cursor, "a cursor file"},
      {"no images", none, "no images"},
      {"a directory longer than the file", {0, 0, 1, 0, 5, 0, 0, 0}, "cut short"},
      {"an image past the end", pastEnd, "does not lie within the file"},
      {"an image inside the directory", overDirectory, "does not lie within the file"},
      {"a bitmap cut short", Ico({shortBitmap}), "needs"},
      {"a bitmap of 3 planes", Ico({[] { auto b = Bitmap(32, 32, 4); b[12] = 3; return b; }()}),
       "3 planes"},
      {"a bitmap of 7 bits", Ico({Bitmap(32, 32, 7)}), "7 bits"},
      {"a run-length bitmap", Ico({Bitmap(32, 32, 8, 1)}), "compressed"},
      {"more colours than bits allow", Ico({Bitmap(32, 32, 4, 0, 17)}), "17 colours"},
      {"an odd height", Ico({[] { auto b = Bitmap(32, 32, 4); b[8] = 63; return b; }()}), "height"},
      {"a bitmap wider than 256", Ico({Bitmap(257, 16, 1)}), "width 257"},
      {"a core header", Ico({[] { auto b = Bitmap(32, 32, 4); b[0] = 12; return b; }()}),
       "not a bitmap"},
      {"a PNG without its header chunk", Ico({pngWithoutHeader}), "header chunk"},
      {"a PNG of 300 pixels", Ico({Png(300, 300)}), "300x300"},
  };
  for (const Case& c : cases) {
    IconFileRead read = ReadIconFile(c.file);
    EXPECT_NE(read.fault.find(c.fault), std::string::npos) << c.what << ": " << read.fault;
    // A refused file yields no images at all, so a caller cannot go on with part of one.
    EXPECT_TRUE(read.images.empty()) << c.what;
  }
}

TEST(IconFile, GroupDirectoryNamesEachImageByIdWithItsOwnSizeAndDepth) {
  IconFileRead read = ReadIconFile(Ico({Bitmap(32, 32, 4), Png(256, 256), Bitmap(16, 16, 8)}));
  ASSERT_EQ(read.fault, "");
  // The ids pair with the images by position. They are out of order here to show that they are
  // neither sorted nor renumbered.
  const std::vector<uint8_t> group = GroupIconDirectory(read.images, {7, 3, 12});
  EXPECT_EQ(group.size(), 6u + 3 * 14);
  // A starting text that is not empty proves that the reader clears the fault on success.
  std::string fault = "unset";
  std::vector<GroupIconEntry> entries = ReadGroupIconDirectory(group, &fault);
  EXPECT_EQ(fault, "");
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(group[6], 32);
  // A side is one byte in the directory, so 256 does not fit; the reader turns the 0 back into
  // 256, as the entries below show.
  EXPECT_EQ(group[6 + 14], 0) << "256 pixels are written as 0";
  struct Expected {
    uint32_t side;
    uint8_t colours;
    uint16_t bits;
    uint16_t id;
  };
  // The colour count is a byte too: 4 bits give 16, while the 256 colours of 8 bits are written as
  // 0, as is the count at 32 bits.
  const Expected expected[] = {{32, 16, 4, 7}, {256, 0, 32, 3}, {16, 0, 8, 12}};
  for (size_t i = 0; i < 3; i++) {
    EXPECT_EQ(entries[i].width, expected[i].side);
    EXPECT_EQ(entries[i].height, expected[i].side);
    EXPECT_EQ(entries[i].colourCount, expected[i].colours);
    EXPECT_EQ(entries[i].planes, 1);
    EXPECT_EQ(entries[i].bitCount, expected[i].bits);
    EXPECT_EQ(entries[i].bytes, read.images[i].bytes.size());
    EXPECT_EQ(entries[i].id, expected[i].id);
  }
}

TEST(IconFile, GroupDirectoryCutShortIsAFault) {
  std::string fault;
  // The head announces two entries, which need 6 + 2 * 14 = 34 bytes, but only 8 are given.
  EXPECT_TRUE(ReadGroupIconDirectory({0, 0, 1, 0, 2, 0, 32, 32}, &fault).empty());
  EXPECT_NE(fault.find("cut short"), std::string::npos);
  EXPECT_TRUE(ReadGroupIconDirectory({0, 0, 2, 0, 0, 0}, &fault).empty());
  EXPECT_NE(fault.find("not an icon group"), std::string::npos);
}

}  // namespace
