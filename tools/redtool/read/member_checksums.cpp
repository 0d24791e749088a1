#include "redtool/read/member_checksums.h"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <new>

#include "redtool/system_calls.h"

Checksummer::Checksummer() : sha256_(std::make_unique<Sha256>()), crc32_(crc32(0, nullptr, 0)) {}

// Defined here because unique_ptr needs the complete Digest to delete it.
Checksummer::~Checksummer() = default;

void Checksummer::Add(const uint8_t* bytes, size_t count) {
  sha256_->Add(bytes, count);
  // zlib takes at most UINT_MAX bytes a call.
  while (count > 0) {
    const uInt n = static_cast<uInt>(std::min<size_t>(count, UINT_MAX));
    crc32_ = crc32(crc32_, bytes, n);
    bytes += n;
    count -= n;
  }
}

MemberChecksums Checksummer::Finish() {
  MemberChecksums sums;
  for (uint8_t byte : sha256_->Finish()) {
    char two[3];
    std::snprintf(two, sizeof two, "%02x", byte);
    sums.sha256 += two;
  }
  char crc[9];
  std::snprintf(crc, sizeof crc, "%08lx", crc32_ & 0xFFFFFFFFul);
  sums.crc32 = crc;
  return sums;
}
