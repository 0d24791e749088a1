// Finding the certificate table (see certificate_table.h) from the file's
// headers: the MZ header's offset of the PE header at 0x3C, the PE signature,
// the optional header's magic (PE32 or PE32+), and the fifth entry of its data
// directories.
#include "library/certificate_table.h"

#include "fileio/fileio.h"

namespace {
constexpr uint32_t kPeOffsetAt = 0x3C;
constexpr uint32_t kFileHeaderSize = 20;  // after the 4-byte signature
constexpr uint16_t kMagicPe32 = 0x10B, kMagicPe32Plus = 0x20B;
constexpr uint32_t kSecurityEntry = 4;    // the data directory of the certificate table

uint32_t Le16(const uint8_t* p) { return p[0] | p[1] << 8; }
uint32_t Le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t{p[3]} << 24; }

bool ReadAt(HANDLE file, uint32_t at, void* buffer, uint32_t count) {
  uint32_t got = 0;
  return ESeekFH(file, at, kSeekBegin, nullptr, nullptr) == at &&
         EReadFH(&got, file, buffer, count, nullptr) == 0;
}
}  // namespace

CertificateTable FindCertificateTable(HANDLE file, uint32_t fileSize) {
  const CertificateTable none = {0, 0};
  uint8_t mz[2], offsetBytes[4];
  if (fileSize < kPeOffsetAt + 4 || !ReadAt(file, 0, mz, 2) || mz[0] != 'M' || mz[1] != 'Z' ||
      !ReadAt(file, kPeOffsetAt, offsetBytes, 4))
    return none;
  const uint32_t pe = Le32(offsetBytes);
  // Signature, file header and the optional header up to its data
  // directories (PE32+ has 16 more bytes before them than PE32).
  uint8_t head[4 + kFileHeaderSize + 112 + 8 * (kSecurityEntry + 1)];
  if (pe >= fileSize || fileSize - pe < sizeof head || !ReadAt(file, pe, head, sizeof head))
    return none;
  if (head[0] != 'P' || head[1] != 'E' || head[2] != 0 || head[3] != 0) return none;
  const uint8_t* optional = head + 4 + kFileHeaderSize;
  const uint32_t optionalSize = Le16(head + 4 + 16);
  const uint32_t magic = Le16(optional);
  uint32_t directoriesAt;
  if (magic == kMagicPe32) directoriesAt = 96;
  else if (magic == kMagicPe32Plus) directoriesAt = 112;
  else return none;
  const uint32_t entryAt = directoriesAt + 8 * kSecurityEntry;
  if (Le32(optional + directoriesAt - 4) <= kSecurityEntry || optionalSize < entryAt + 8)
    return none;
  // The entry's first value is a file offset here, not an address in memory.
  const uint32_t offset = Le32(optional + entryAt);
  const uint32_t size = Le32(optional + entryAt + 4);
  if (offset == 0 || size == 0 || offset > fileSize || fileSize - offset != size) return none;
  return {offset, size};
}
