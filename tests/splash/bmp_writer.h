// A small writer of bitmap files for the reader's tests: every field can be set
// to what a test needs, hostile values included.
#pragma once
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "format/byte_order.h"

namespace bmp {

struct Color {
  uint8_t red, green, blue;
};

struct Spec {
  bool fileHeader = true;     // "BM" file header in front, else a bare DIB
  uint32_t headerSize = 40;   // 12 writes a core header; others write 40 bytes with this size
  int32_t width = 4;
  int32_t height = 2;
  uint16_t planes = 1;
  uint16_t bits = 8;
  uint32_t compression = 0;
  uint32_t sizeImage = 0;
  uint32_t clrUsed = 0;
  uint32_t offBits = 0xFFFFFFFFu;  // all bits set: computed to follow the colour table
  std::vector<Color> colors;       // written as triples after a core header, else quads
  std::vector<uint8_t> pixels;
  std::vector<uint8_t> gap;        // bytes between the colour table and the pixels
};

inline void Put16(std::vector<uint8_t>& out, uint32_t v) {
  out.resize(out.size() + 2);
  WriteLe16(out.data() + out.size() - 2, static_cast<uint16_t>(v));
}
inline void Put32(std::vector<uint8_t>& out, uint32_t v) {
  out.resize(out.size() + 4);
  WriteLe32(out.data() + out.size() - 4, v);
}

inline std::vector<uint8_t> Write(const Spec& s) {
  std::vector<uint8_t> dib;
  const bool core = s.headerSize == 12;
  if (core) {
    Put32(dib, 12);
    Put16(dib, static_cast<uint32_t>(s.width));
    Put16(dib, static_cast<uint32_t>(s.height));
    Put16(dib, s.planes);
    Put16(dib, s.bits);
  } else {
    Put32(dib, s.headerSize);
    Put32(dib, static_cast<uint32_t>(s.width));
    Put32(dib, static_cast<uint32_t>(s.height));
    Put16(dib, s.planes);
    Put16(dib, s.bits);
    Put32(dib, s.compression);
    Put32(dib, s.sizeImage);
    Put32(dib, 2835);
    Put32(dib, 2835);
    Put32(dib, s.clrUsed);
    Put32(dib, 0);
  }
  for (const Color& c : s.colors) {
    dib.push_back(c.blue);
    dib.push_back(c.green);
    dib.push_back(c.red);
    if (!core) dib.push_back(0);  // reserved
  }
  dib.insert(dib.end(), s.gap.begin(), s.gap.end());
  const uint32_t pixelOffset = static_cast<uint32_t>(dib.size()) + (s.fileHeader ? 14 : 0);
  dib.insert(dib.end(), s.pixels.begin(), s.pixels.end());
  if (!s.fileHeader) return dib;

  std::vector<uint8_t> file;
  file.push_back('B');
  file.push_back('M');
  Put32(file, static_cast<uint32_t>(dib.size() + 14));
  Put32(file, 0);
  Put32(file, s.offBits == 0xFFFFFFFFu ? pixelOffset : s.offBits);
  file.insert(file.end(), dib.begin(), dib.end());
  return file;
}

// A grey ramp of n colours: entry i is (i, 2i, 3i) modulo 256.
inline std::vector<Color> Ramp(unsigned n) {
  std::vector<Color> colors;
  for (unsigned i = 0; i < n; ++i)
    colors.push_back({uint8_t(i), uint8_t(2 * i), uint8_t(3 * i)});
  return colors;
}

// n bytes counting up from seed.
inline std::vector<uint8_t> Bytes(size_t n, uint8_t seed = 1) {
  std::vector<uint8_t> out(n);
  for (size_t i = 0; i < n; ++i) out[i] = uint8_t(seed + i * 7);
  return out;
}

// A file in the test's temporary folder, removed when the test ends.
struct TempFile {
  std::string path;
  explicit TempFile(const std::vector<uint8_t>& bytes, const std::string& name = "test.bmp") {
    auto dir = std::filesystem::temp_directory_path() /
               ("tarvex_splash_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    path = (dir / name).string();
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f) {
      if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
      std::fclose(f);
    }
  }
  ~TempFile() {
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
    std::filesystem::remove(std::filesystem::path(path).parent_path(), ignored);  // when empty
  }
};

}  // namespace bmp
