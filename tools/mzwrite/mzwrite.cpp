// mzwrite IMAGE OUT.EXE
//
// Puts an MS-DOS executable header in front of a flat tiny-model image, as
// the dos build links it: code and initialised data linked at offset 0x100 of
// one 64 KiB segment that starts at the PSP, entered at 0x100 with
// CS = DS = ES = SS = the PSP's segment.
//
// DOS loads the image (the load module) 0x10 paragraphs above the PSP, that is
// at PSP:0100, and adds the load module's segment to the header's CS and SS.
// Header segments of 0xFFF0 (-0x10) therefore give CS = SS = the PSP, and
// IP = 0x100 is the image's first byte. The minimum and maximum of extra
// memory ask for exactly the rest of the 64 KiB segment, which holds the
// uninitialised data, the heap and the stack.
//
// The header is 0x40 bytes: the relocation table (no entries) is placed at
// 0x40, clear of the bytes 0x3C..0x3F, which the stub merge fills with the
// position of the Windows header. The file is padded to whole paragraphs.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "format/byte_order.h"

namespace {

constexpr uint32_t kHeaderSize = 0x40;
constexpr uint32_t kParagraph = 16;
constexpr uint32_t kSegmentParagraphs = 0x1000;  // 64 KiB
constexpr uint32_t kPspParagraphs = 0x10;        // the PSP's 256 bytes
constexpr uint16_t kEntryOffset = 0x100;
constexpr uint16_t kStackTop = 0xFFFC;           // as the linker script's __stack_top
constexpr uint16_t kSegmentBelowLoadModule = 0xFFF0;
// The image may not take the room of the smallest stack and heap we run with.
constexpr uint32_t kMaxImage = 0x10000 - kEntryOffset - 0x4000;

void Put16(std::vector<uint8_t>& out, size_t at, uint32_t value) {
  WriteLe16(out.data() + at, static_cast<uint16_t>(value));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: mzwrite IMAGE OUT.EXE\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "mzwrite: %s: cannot open\n", argv[1]);
    return 1;
  }
  std::vector<uint8_t> image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (image.empty() || image.size() > kMaxImage) {
    std::fprintf(stderr, "mzwrite: %s: image of %zu bytes; it must hold 1 to %u bytes\n", argv[1],
                 image.size(), unsigned(kMaxImage));
    return 1;
  }
  image.resize((image.size() + kParagraph - 1) / kParagraph * kParagraph, 0);

  uint32_t fileSize = kHeaderSize + uint32_t(image.size());
  uint32_t imageParagraphs = uint32_t(image.size()) / kParagraph;
  uint32_t extraParagraphs = kSegmentParagraphs - kPspParagraphs - imageParagraphs;

  std::vector<uint8_t> out(kHeaderSize, 0);
  out[0] = 'M';
  out[1] = 'Z';
  Put16(out, 0x02, fileSize % 512);            // bytes in the last 512-byte page
  Put16(out, 0x04, (fileSize + 511) / 512);    // pages, the last one partly used
  Put16(out, 0x06, 0);                         // relocation entries
  Put16(out, 0x08, kHeaderSize / kParagraph);  // header paragraphs
  Put16(out, 0x0A, extraParagraphs);           // minimum extra memory
  Put16(out, 0x0C, extraParagraphs);           // maximum: no more than the segment
  Put16(out, 0x0E, kSegmentBelowLoadModule);   // SS = PSP
  Put16(out, 0x10, kStackTop);
  Put16(out, 0x12, 0);                         // checksum, unused by DOS
  Put16(out, 0x14, kEntryOffset);              // IP
  Put16(out, 0x16, kSegmentBelowLoadModule);   // CS = PSP
  Put16(out, 0x18, kHeaderSize);               // relocation table, after 0x3C..0x3F
  Put16(out, 0x1A, 0);                         // overlay number
  out.insert(out.end(), image.begin(), image.end());

  std::ofstream file(argv[2], std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(out.data()), std::streamsize(out.size()));
  if (!file.flush()) {
    std::fprintf(stderr, "mzwrite: %s: cannot write\n", argv[2]);
    return 1;
  }
  return 0;
}
