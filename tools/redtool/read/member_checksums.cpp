/*
 * Runs SHA-256 and CRC-32 side by side over bytes handed to Add in pieces of any size, in order.
 * Finish closes the SHA-256 context, so it comes last and once.
 */
#include "redtool/read/member_checksums.h"

#include <openssl/evp.h>
#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <new>

struct Checksummer::Digest {
  EVP_MD_CTX* context = nullptr;
  ~Digest() { EVP_MD_CTX_free(context); }
};

Checksummer::Checksummer() : sha256_(std::make_unique<Digest>()), crc32_(crc32(0, nullptr, 0)) {
  sha256_->context = EVP_MD_CTX_new();
  // If this throws, the destructor does not run, but sha256_ is already built and frees its
  // context.
  if (sha256_->context == nullptr || EVP_DigestInit_ex(sha256_->context, EVP_sha256(), nullptr) != 1) {
    throw std::bad_alloc();
  }
}

// Defined here because unique_ptr needs the complete Digest to delete it.
Checksummer::~Checksummer() = default;

void Checksummer::Add(const uint8_t* bytes, size_t count) {
  EVP_DigestUpdate(sha256_->context, bytes, count);
  // zlib takes at most UINT_MAX bytes a call.
  while (count > 0) {
    const uInt n = static_cast<uInt>(std::min<size_t>(count, UINT_MAX));
    crc32_ = crc32(crc32_, bytes, n);
    bytes += n;
    count -= n;
  }
}

MemberChecksums Checksummer::Finish() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(sha256_->context, digest, &length);
  MemberChecksums sums;
  for (unsigned i = 0; i < length; i++) {
    char two[3];
    std::snprintf(two, sizeof two, "%02x", digest[i]);
    sums.sha256 += two;
  }
  // Padding keeps leading zeros: 0x1a2b gives "00001a2b".
  char crc[9];
  std::snprintf(crc, sizeof crc, "%08lx", crc32_ & 0xFFFFFFFFul);
  sums.crc32 = crc;
  return sums;
}
