// The digests of system_calls.h and zlib's CRC-32, the same on every system:
// the host runs this against libcrypto, the win32 build under Wine against
// CNG and the mingw build of zlib, with one table of known values.
#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "redtool/system_calls.h"

namespace {

std::string Hex(const std::array<uint8_t, 32>& digest) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  for (uint8_t b : digest) {
    text += kDigits[b >> 4];
    text += kDigits[b & 15];
  }
  return text;
}

struct KnownDigest {
  const char* what;
  std::string input;
  const char* sha256;
};

// FIPS 180-2's examples, and a million "a" (its long message).
const KnownDigest kKnown[] = {
    {"the empty message", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
    {"one block", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    {"two blocks", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
     "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    {"a million bytes", std::string(1000000, 'a'),
     "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
};

TEST(Sha256, KnownMessagesGiveTheirDigestsWhetherAddedAtOnceOrInUnevenPieces) {
  for (const KnownDigest& k : kKnown) {
    Sha256 whole;
    whole.Add(reinterpret_cast<const uint8_t*>(k.input.data()), k.input.size());
    EXPECT_EQ(Hex(whole.Finish()), k.sha256) << k.what;
    Sha256 pieces;
    const auto* bytes = reinterpret_cast<const uint8_t*>(k.input.data());
    for (size_t at = 0, step = 1; at < k.input.size(); at += step, step = step * 3 % 997 + 1) {
      pieces.Add(bytes + at, std::min(step, k.input.size() - at));
    }
    EXPECT_EQ(Hex(pieces.Finish()), k.sha256) << k.what << ", in pieces";
  }
}

TEST(Crc32, TheCheckValueOfZlibsCrcIsTheOneOfZipAndPng) {
  const std::string check = "123456789";
  const uLong crc = crc32(crc32(0, nullptr, 0), reinterpret_cast<const Bytef*>(check.data()),
                          static_cast<uInt>(check.size()));
  EXPECT_EQ(crc, 0xCBF43926ul);
}

}  // namespace
