// Sha256 of system_calls.h through CNG (bcrypt.dll): the provider and the
// hash object are the system's, the object's memory is ours.
#include <windows.h>
#include <bcrypt.h>

#include <new>
#include <vector>

#include "redtool/system_calls.h"

struct Sha256::State {
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  BCRYPT_HASH_HANDLE hash = nullptr;
  std::vector<UCHAR> object;  // the hash object's working memory
  ~State() {
    if (hash != nullptr) BCryptDestroyHash(hash);
    if (algorithm != nullptr) BCryptCloseAlgorithmProvider(algorithm, 0);
  }
};

namespace {
bool Succeeded(NTSTATUS status) { return status >= 0; }
}  // namespace

Sha256::Sha256() : state_(std::make_unique<State>()) {
  State& s = *state_;
  DWORD objectBytes = 0, written = 0;
  if (!Succeeded(BCryptOpenAlgorithmProvider(&s.algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0)) ||
      !Succeeded(BCryptGetProperty(s.algorithm, BCRYPT_OBJECT_LENGTH,
                                   reinterpret_cast<PUCHAR>(&objectBytes), sizeof objectBytes,
                                   &written, 0)))
    throw std::bad_alloc();
  s.object.resize(objectBytes);
  if (!Succeeded(BCryptCreateHash(s.algorithm, &s.hash, s.object.data(), objectBytes, nullptr, 0, 0)))
    throw std::bad_alloc();
}

Sha256::~Sha256() = default;

void Sha256::Add(const uint8_t* bytes, size_t count) {
  // BCryptHashData takes a 32-bit count.
  while (count > 0) {
    const ULONG n = count > 0x40000000u ? 0x40000000u : static_cast<ULONG>(count);
    BCryptHashData(state_->hash, const_cast<PUCHAR>(bytes), n, 0);
    bytes += n;
    count -= n;
  }
}

std::array<uint8_t, 32> Sha256::Finish() {
  std::array<uint8_t, 32> digest{};
  BCryptFinishHash(state_->hash, digest.data(), static_cast<ULONG>(digest.size()), 0);
  return digest;
}
