// Icons: the images of an .ico file, and the group directory (RT_GROUP_ICON)
// that names a program's icon images (RT_ICON) by id.
//
// An .ico file is a directory (reserved 0, type 1, count) of 16-byte entries
// (width, height, colour count, reserved, planes, bits per pixel, size,
// offset), each locating one image: a device-independent bitmap (a
// BITMAPINFOHEADER whose height counts the colour rows and the mask rows,
// the colour table, the colour bits, the 1-bit mask) or, since Windows
// Vista, a PNG file. A group directory has the same head and 14-byte entries
// that end in the image's resource id instead of its offset. Windows picks
// the image of a group by the entries' size and depth, so they are taken
// from each image itself: .ico files often leave planes and depth 0.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct IconImage {
  uint32_t width = 0, height = 0;  // pixels; up to 256
  uint16_t planes = 0, bitCount = 0;
  bool png = false;
  uint32_t compression = 0;  // of a bitmap: 0 is plain rows (BI_RGB)
  std::vector<uint8_t> bytes;  // as the resource holds it
};

struct IconFileRead {
  std::vector<IconImage> images;
  std::string fault;  // empty when the file is a valid .ico
};

// Every image of an .ico file, each checked: within the file, a bitmap whose
// header, colour table, colour bits and mask fit the image's bytes, or a PNG
// whose header gives its size.
IconFileRead ReadIconFile(const std::vector<uint8_t>& file);

// True when an image's bytes are a PNG file rather than a bitmap.
bool IsPngImage(const std::vector<uint8_t>& bytes);

// The image that Windows 95 shows for a program: a bitmap of 32 x 32 pixels
// in 16 or 256 colours. (It draws no PNG, and NT 4.0 no deeper bitmap.)
bool Windows95ShowsIt(const IconImage& image);

// "32x32, 256 colours", "256x256, 32 bits (PNG)".
std::string IconImageText(const IconImage& image);

struct GroupIconEntry {
  uint32_t width = 0, height = 0;  // 256 is written as 0
  uint8_t colourCount = 0;
  uint16_t planes = 0, bitCount = 0;
  uint32_t bytes = 0;
  uint16_t id = 0;
};

// A group directory naming images[i] as ids[i].
std::vector<uint8_t> GroupIconDirectory(const std::vector<IconImage>& images,
                                        const std::vector<uint16_t>& ids);
// The entries of a group directory; fault says what is wrong when it is
// cut short or its head is not that of an icon group.
std::vector<GroupIconEntry> ReadGroupIconDirectory(const std::vector<uint8_t>& bytes,
                                                   std::string* fault);
