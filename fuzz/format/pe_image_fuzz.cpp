// The bytes are the whole file: every reading of them must stay inside them
// (the sanitizers catch a read beyond), and the answers must agree with them.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "format/count_text_place_host.h"
#include "format/pe_image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > UINT32_MAX) return 0;
  // A copy of the exact size: a read one byte beyond is caught.
  std::vector<uint8_t> file(data, data + size);
  const uint32_t n = static_cast<uint32_t>(size);
  const PeBytes bytes = {file.data(), 0, n, n};
  PeHeaders h;
  if (ReadPeImage(bytes, &h) == PeFault::kNone) {
    PeSection s;
    for (uint32_t i = 0; ReadPeSection(bytes, h, i, &s); ++i) {
      if (s.headerAt + kPeSectionHeaderSize > n) std::abort();
    }
    for (uint32_t i = 0; i < 16; ++i) {
      const PeDirectory d = ReadPeDirectory(bytes, h, i);
      if (d.fileOffset >= n && d.fileOffset != 0) std::abort();
    }
    const CertificateTable t = PeCertificateTable(bytes, h);
    if (t.size != 0 && uint64_t{t.offset} + t.size != n) std::abort();
    PeImageEnd(bytes, h);
  }
  const CountTextSlot slot = FindCountTextSlot(file.data(), file.size());
  if (slot.places == 1 && slot.offset + kCountTextBytes > n) std::abort();
  return 0;
}
