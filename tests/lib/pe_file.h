// Test helper: a PE file built field by field at the offsets the PE format
// gives, written out as numbers so that the reader's named offsets are
// checked against them.
#pragma once
#include <cstdint>
#include <cstring>
#include <vector>

#include "format/byte_order.h"
#include "format/pe_image.h"

namespace testlib {

// MS-DOS header, PE header at peAt, a PE32 (or PE32+) optional header
// with sixteen directories, two sections (.text and .data), their data.
struct PeFile {
  uint32_t peAt = 0x80;
  uint16_t magic = 0x10B;
  std::vector<uint8_t> bytes;

  uint32_t OptionalAt() const { return peAt + 24; }
  uint32_t OptionalSize() const { return magic == 0x10B ? 224 : 240; }
  uint32_t DirectoriesAt() const { return OptionalAt() + (magic == 0x10B ? 96 : 112); }
  uint32_t SectionTableAt() const { return OptionalAt() + OptionalSize(); }

  void Put32(uint32_t at, uint32_t v) { WriteLe32(bytes.data() + at, v); }
  void Put16(uint32_t at, uint16_t v) { WriteLe16(bytes.data() + at, v); }

  PeFile& Build() {
    bytes.assign(0x1400, 0);
    bytes[0] = 'M';
    bytes[1] = 'Z';
    Put32(0x3C, peAt);
    std::memcpy(bytes.data() + peAt, "PE\0\0", 4);
    Put16(peAt + 4, 0x14C);                 // machine
    Put16(peAt + 6, 2);                     // sections
    Put16(peAt + 20, static_cast<uint16_t>(OptionalSize()));
    Put16(peAt + 22, 0x0102);               // characteristics
    const uint32_t o = OptionalAt();
    Put16(o, magic);
    if (magic == 0x10B) {
      Put32(o + 28, 0x400000);              // image base
      Put32(o + 92, 16);                    // directories
    } else {
      Put32(o + 24, 0x40000000);
      Put32(o + 28, 0x1);                   // high half of the 64-bit base
      Put32(o + 108, 16);
    }
    Put32(o + 32, 0x1000);                  // section alignment
    Put32(o + 36, 0x200);                   // file alignment
    Put16(o + 40, 4);                       // OS version 4.0
    Put16(o + 48, 4);                       // subsystem version 4.0
    Put32(o + 56, 0x3000);                  // size of image
    Put32(o + 60, 0x400);                   // size of headers
    Put32(o + 64, 0xC0FFEE);                // checksum
    Put16(o + 68, 2);                       // subsystem: GUI
    const uint32_t t = SectionTableAt();
    std::memcpy(bytes.data() + t, ".text", 5);
    Put32(t + 8, 0x180);
    Put32(t + 12, 0x1000);
    Put32(t + 16, 0x200);
    Put32(t + 20, 0x400);
    Put32(t + 36, 0x60000020);
    std::memcpy(bytes.data() + t + 40, ".data", 5);
    Put32(t + 48, 0x300);
    Put32(t + 52, 0x2000);
    Put32(t + 56, 0x400);
    Put32(t + 60, 0x600);
    Put32(t + 76, 0xC0000040);
    return *this;
  }
  // Directory entry index: address and size.
  void Directory(uint32_t index, uint32_t address, uint32_t size) {
    Put32(DirectoriesAt() + 8 * index, address);
    Put32(DirectoriesAt() + 8 * index + 4, size);
  }
  // Puts bytes into the .data section (writable initialised data, file
  // offsets 0x600 to 0x9FF) at offset into it.
  void Data(uint32_t into, const void* data, size_t count) {
    std::memcpy(bytes.data() + kDataAt + into, data, count);
  }
  static constexpr uint32_t kDataAt = 0x600;
  // Where .data's bytes end: the end of the last section. Build() leaves
  // bytes after it, as an installer has.
  static constexpr uint32_t kSectionsEnd = 0xA00;
  PeBytes All() const {
    return {bytes.data(), 0, static_cast<uint32_t>(bytes.size()), static_cast<uint32_t>(bytes.size())};
  }
};

}  // namespace testlib
