/*
 * Turns the bytes of an .ico file into measured images, and converts between such images and the
 * group directory a program's resources hold. Reading is all or nothing: ReadIconFile walks the
 * directory, copies out each image, has ReadPng or ReadBitmap fill in its size and depth, and
 * drops the whole result at the first fault. Those two return a fault as a phrase that fits after
 * "image 2 is ", or an empty string when the image passes. GroupIconDirectory writes its entries
 * from the measured fields, and ReadGroupIconDirectory reads such entries back.
 */
#include "redtool/resources/icon_file.h"

#include <cstring>

#include "format/byte_order.h"
#include "redtool/resources/le_bytes.h"

namespace {

constexpr uint32_t kIconType = 1;
constexpr uint32_t kCursorType = 2;
// Three 16-bit numbers (reserved, type, count); the .ico file and the group directory share this
// head.
constexpr size_t kHeadSize = 6;
constexpr size_t kFileEntrySize = 16;
constexpr size_t kGroupEntrySize = 14;
constexpr uint32_t kLargestSide = 256;
constexpr uint32_t kBitmapInfoHeaderSize = 40;
constexpr uint32_t kPlainRows = 0;  // BI_RGB
constexpr uint32_t kBitFields = 3;  // BI_BITFIELDS: three colour masks after the header
constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// PNG keeps its numbers big-endian, unlike the icon and bitmap fields: 00 00 01 00 is 256. The top
// byte is widened to uint32_t first, because a value of 128 or more shifted by 24 would overflow
// an int.
uint32_t Be32At(const uint8_t* p) {
  return uint32_t{p[0]} << 24 | p[1] << 16 | p[2] << 8 | p[3];
}

// Bytes of one row of width pixels of bits each, padded to 32 bits.
uint64_t RowBytes(uint64_t width, uint64_t bits) { return (width * bits + 31) / 32 * 4; }

std::string ImageName(size_t index) { return "image " + std::to_string(index + 1); }

// A PNG image: its size and depth from the header chunk that must open it.
std::string ReadPng(IconImage& image) {
  const std::vector<uint8_t>& b = image.bytes;
  // Signature (8), chunk length and type (8) and the chunk's 13 data bytes make 29, which covers
  // the reads at offsets 16 to 25 below.
  constexpr size_t kHeaderChunkEnd = 8 + 8 + 13;
  if (b.size() < kHeaderChunkEnd || Be32At(b.data() + 8) != 13 ||
      std::memcmp(b.data() + 12, "IHDR", 4) != 0) {
    return "a PNG image without its header chunk";
  }
  image.png = true;
  image.width = Be32At(b.data() + 16);
  image.height = Be32At(b.data() + 20);
  const uint32_t depth = b[24], colourType = b[25];
  // PNG depth is per channel, so it is multiplied out to bits per pixel: colour type 6 (RGBA) at
  // depth 8 gives 32, type 2 (RGB) gives 24. Grey and palette images have one channel.
  const uint32_t channels = colourType == 2 ? 3 : colourType == 4 ? 2 : colourType == 6 ? 4 : 1;
  image.planes = 1;
  image.bitCount = static_cast<uint16_t>(depth * channels);
  if (image.width == 0 || image.height == 0 || image.width > kLargestSide ||
      image.height > kLargestSide) {
    return "a PNG image of " + std::to_string(image.width) + "x" + std::to_string(image.height) +
           " pixels; an icon has 1 to 256 on each side";
  }
  return "";
}

// A bitmap image: header, colour table, colour rows and mask rows, all
// within its bytes.
std::string ReadBitmap(IconImage& image) {
  const std::vector<uint8_t>& b = image.bytes;
  if (b.size() < kBitmapInfoHeaderSize) return "shorter than a bitmap header";
  const uint32_t headerSize = ReadLe32(b.data());
  // A longer header than 40 bytes is accepted; the fields read below all lie in the first 40,
  // which the size check above has secured.
  if (headerSize < kBitmapInfoHeaderSize || headerSize > b.size()) {
    return "not a bitmap (its header says it is " + std::to_string(headerSize) + " bytes long)";
  }
  // Both are signed in the format, and a negative height marks rows stored top-down; the test
  // below refuses it along with zero and odd heights.
  const int32_t width = static_cast<int32_t>(ReadLe32(b.data() + 4));
  const int32_t doubleHeight = static_cast<int32_t>(ReadLe32(b.data() + 8));
  image.planes = ReadLe16(b.data() + 12);
  image.bitCount = ReadLe16(b.data() + 14);
  image.compression = ReadLe32(b.data() + 16);
  const uint32_t coloursUsed = ReadLe32(b.data() + 32);
  if (width <= 0 || doubleHeight <= 0 || doubleHeight % 2 != 0 ||
      static_cast<uint32_t>(width) > kLargestSide ||
      static_cast<uint32_t>(doubleHeight / 2) > kLargestSide) {
    return "a bitmap of width " + std::to_string(width) + " and height " +
           std::to_string(doubleHeight) +
           "; an icon's bitmap is 1 to 256 pixels wide and counts its colour and mask rows "
           "in its height, each 1 to 256";
  }
  image.width = static_cast<uint32_t>(width);
  // A 32 x 32 icon states a height of 64: 32 colour rows and 32 mask rows.
  image.height = static_cast<uint32_t>(doubleHeight / 2);
  const uint32_t bits = image.bitCount;
  if (image.planes != 1 || (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 &&
                            bits != 32)) {
    return "a bitmap of " + std::to_string(image.planes) + " planes of " + std::to_string(bits) +
           " bits; an icon has one plane of 1, 4, 8, 16, 24 or 32 bits";
  }
  // Colour masks make sense just for 16 and 32 bits; at another depth this compression value is
  // refused like real compression.
  const bool bitFields = image.compression == kBitFields && (bits == 16 || bits == 32);
  if (image.compression != kPlainRows && !bitFields) {
    return "a compressed bitmap (compression " + std::to_string(image.compression) +
           "), which no icon may be";
  }
  // Up to 8 bits, a count of 0 stands for the full table (256 entries at 8 bits) and a larger
  // count than that is a fault. Deeper bitmaps need no table, but one that the header announces
  // still takes up room.
  uint64_t tableEntries = coloursUsed;
  if (bits <= 8) {
    if (coloursUsed > (1u << bits)) {
      return "a bitmap of " + std::to_string(bits) + " bits with " + std::to_string(coloursUsed) +
             " colours in its table";
    }
    if (coloursUsed == 0) tableEntries = 1u << bits;
  }
  // The three 4-byte masks follow a 40-byte header; longer headers contain them, so they are
  // already counted in headerSize.
  const uint64_t masks = bitFields && headerSize == kBitmapInfoHeaderSize ? 12 : 0;
  // 64-bit sums keep a huge colour count from wrapping to a small need. For 32 x 32 at 8 bits with
  // a count of 0: 40 + 4 * 256 + (32 + 4) * 32 = 2216 bytes. Bytes beyond the need are no fault.
  const uint64_t needed = headerSize + masks + 4 * tableEntries +
                          (RowBytes(image.width, bits) + RowBytes(image.width, 1)) * image.height;
  if (needed > b.size()) {
    return "a bitmap of " + IconImageText(image) + " needs " + std::to_string(needed) +
           " bytes, but the image has " + std::to_string(b.size());
  }
  return "";
}

}  // namespace

IconFileRead ReadIconFile(const std::vector<uint8_t>& file) {
  IconFileRead result;
  // Clears the images read so far, so a caller never gets a partial list together with a fault.
  auto fail = [&](const std::string& fault) {
    result.images.clear();
    result.fault = fault;
    return result;
  };
  if (file.size() < kHeadSize || ReadLe16(file.data()) != 0) return fail("not an icon file");
  const uint32_t type = ReadLe16(file.data() + 2), count = ReadLe16(file.data() + 4);
  if (type == kCursorType) return fail("a cursor file, not an icon file");
  if (type != kIconType) return fail("not an icon file");
  if (count == 0) return fail("an icon file of no images");
  // First byte an image may occupy: with 3 images, 6 + 3 * 16 = 54.
  const uint64_t imagesFrom = kHeadSize + kFileEntrySize * uint64_t{count};
  if (imagesFrom > file.size()) {
    return fail("cut short: its directory of " + std::to_string(count) + " images needs " +
                std::to_string(imagesFrom) + " bytes, the file has " + std::to_string(file.size()));
  }
  for (uint32_t i = 0; i < count; i++) {
    const uint8_t* entry = file.data() + kHeadSize + kFileEntrySize * i;
    const uint32_t size = ReadLe32(entry + 8), offset = ReadLe32(entry + 12);
    // The sum is made in 64 bits, since offset and size are both 32-bit numbers from the file and
    // could wrap past this test.
    if (size == 0 || offset < imagesFrom || uint64_t{offset} + size > file.size()) {
      return fail(ImageName(i) + " (" + std::to_string(size) + " bytes at offset " +
                  std::to_string(offset) + ") does not lie within the file after its directory");
    }
    IconImage image;
    image.bytes.assign(file.begin() + offset, file.begin() + offset + size);
    // The entry's own width, height, planes and depth are not consulted; the readers measure the
    // image itself.
    const std::string fault = IsPngImage(image.bytes) ? ReadPng(image) : ReadBitmap(image);
    if (!fault.empty()) return fail(ImageName(i) + " is " + fault);
    result.images.push_back(std::move(image));
  }
  return result;
}

// The length test comes first so that memcmp never reads past a short image.
bool IsPngImage(const std::vector<uint8_t>& bytes) {
  return bytes.size() >= sizeof kPngSignature &&
         std::memcmp(bytes.data(), kPngSignature, sizeof kPngSignature) == 0;
}

bool Windows95ShowsIt(const IconImage& image) {
  // ReadBitmap already refuses compression at 4 and 8 bits, so the last test matters for an
  // IconImage filled in elsewhere.
  return !image.png && image.width == 32 && image.height == 32 && image.planes == 1 &&
         (image.bitCount == 4 || image.bitCount == 8) && image.compression == kPlainRows;
}

std::string IconImageText(const IconImage& image) {
  std::string text = std::to_string(image.width) + "x" + std::to_string(image.height) + ", ";
  if (image.png) return text + std::to_string(image.bitCount) + " bits (PNG)";
  if (image.bitCount <= 8) return text + std::to_string(1u << image.bitCount) + " colours";
  return text + std::to_string(image.bitCount) + " bits";
}

// ids needs at least as many elements as images, and the count field has room for 65535 images.
std::vector<uint8_t> GroupIconDirectory(const std::vector<IconImage>& images,
                                        const std::vector<uint16_t>& ids) {
  std::vector<uint8_t> out;
  AppendLe16(out, 0);
  AppendLe16(out, kIconType);
  AppendLe16(out, static_cast<uint32_t>(images.size()));
  for (size_t i = 0; i < images.size(); i++) {
    const IconImage& image = images[i];
    // A side is one byte, so 256 is written as 0; ReadGroupIconDirectory turns it back.
    out.push_back(static_cast<uint8_t>(image.width == kLargestSide ? 0 : image.width));
    out.push_back(static_cast<uint8_t>(image.height == kLargestSide ? 0 : image.height));
    const uint32_t depth = uint32_t{image.planes} * image.bitCount;
    // The colour count is one byte too: depth 4 gives 16, while 8 bits and more give 0, as 256
    // does not fit.
    out.push_back(static_cast<uint8_t>(depth < 8 ? 1u << depth : 0));
    out.push_back(0);
    AppendLe16(out, image.planes);
    AppendLe16(out, image.bitCount);
    AppendLe32(out, static_cast<uint32_t>(image.bytes.size()));
    AppendLe16(out, ids[i]);
  }
  return out;
}

// fault must point to a string: it is set on failure, with no entries returned, and cleared on
// success.
std::vector<GroupIconEntry> ReadGroupIconDirectory(const std::vector<uint8_t>& bytes,
                                                   std::string* fault) {
  std::vector<GroupIconEntry> entries;
  if (bytes.size() < kHeadSize || ReadLe16(bytes.data()) != 0 ||
      ReadLe16(bytes.data() + 2) != kIconType) {
    *fault = "not an icon group directory";
    return entries;
  }
  const uint32_t count = ReadLe16(bytes.data() + 4);
  // Checked once for the whole table, so the loop can read freely: 2 images need 6 + 2 * 14 = 34
  // bytes. Bytes after the last entry are ignored.
  if (kHeadSize + kGroupEntrySize * uint64_t{count} > bytes.size()) {
    *fault = "an icon group directory of " + std::to_string(count) + " images cut short at " +
             std::to_string(bytes.size()) + " bytes";
    return entries;
  }
  for (uint32_t i = 0; i < count; i++) {
    const uint8_t* e = bytes.data() + kHeadSize + kGroupEntrySize * i;
    GroupIconEntry entry;
    entry.width = e[0] == 0 ? kLargestSide : e[0];
    entry.height = e[1] == 0 ? kLargestSide : e[1];
    entry.colourCount = e[2];
    entry.planes = ReadLe16(e + 4);
    entry.bitCount = ReadLe16(e + 6);
    entry.bytes = ReadLe32(e + 8);
    entry.id = ReadLe16(e + 12);
    entries.push_back(entry);
  }
  fault->clear();
  return entries;
}
