// The certificate table read as entries and signatures, whatever its bytes:
// each fault a finding, the walk bounded; and the ranges of the image digest.
#include "redtool/read/authenticode.h"

#include <gtest/gtest.h>
#include <openssl/obj_mac.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace {

// One table entry: its head (length, revision 2.0, type) and body, padded
// to the eight-byte boundary where the next one begins.
std::vector<uint8_t> Entry(uint16_t type, const std::vector<uint8_t>& body, int lengthDelta = 0) {
  const uint32_t length = static_cast<uint32_t>(8 + body.size() + lengthDelta);
  std::vector<uint8_t> e = {uint8_t(length), uint8_t(length >> 8), uint8_t(length >> 16),
                            uint8_t(length >> 24), 0x00, 0x02, uint8_t(type), uint8_t(type >> 8)};
  e.insert(e.end(), body.begin(), body.end());
  e.resize((e.size() + 7) / 8 * 8, 0);
  return e;
}

std::vector<uint8_t> Joined(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

struct TableCase {
  const char* what;
  std::vector<uint8_t> table;
  size_t signatures;      // read, well formed or not
  const char* fault;      // in the table's findings or the first signature's fault
};

TEST(CertificateTable, EveryFaultIsAFindingAndTheWalkIsBounded) {
  const std::vector<uint8_t> garbage = {0x30, 0x82, 0xFF, 0xFF, 0x06, 0x09};
  const std::vector<uint8_t> notSigned = {0x30, 0x0B, 0x06, 0x09, 0x2A, 0x86, 0x48,
                                          0x86, 0xF7, 0x0D, 0x01, 0x07, 0x01};  // pkcs7-data
  std::vector<uint8_t> many;
  for (int i = 0; i < 70; i++) many = Joined({many, Entry(2, garbage)});
  const std::vector<TableCase> cases = {
      {"a head cut short", {0x10, 0, 0, 0, 0, 2}, 0, "fewer than its 8-byte head"},
      {"a length beyond the table", Entry(2, garbage, 64), 0, "gives its length as 78 bytes"},
      {"a length shorter than the head", Entry(2, garbage, -7), 0, "gives its length as 7 bytes"},
      {"an X.509 entry", Entry(1, garbage), 0, "is of type 1, not an Authenticode signature"},
      {"DER that does not parse", Entry(2, garbage), 1, "its PKCS#7 data are malformed"},
      {"PKCS#7 that is not signed data", Entry(2, notSigned), 1, "are not signed data"},
      {"a bad entry after a good head", Joined({Entry(1, garbage), Entry(2, garbage)}), 1,
       "is of type 1"},
      {"more entries than are read", many, 64, "more than 64 entries"},
  };
  for (const TableCase& c : cases) {
    std::vector<std::string> tableFaults;
    const std::vector<Signature> found =
        ReadSignatures(c.table.data(), c.table.size(), &tableFaults);
    EXPECT_EQ(found.size(), c.signatures) << c.what;
    std::string all;
    for (const std::string& f : tableFaults) all += f + "\n";
    for (const Signature& s : found) {
      EXPECT_FALSE(s.fault.empty()) << c.what;  // none of these is a signature
      EXPECT_EQ(s.digestNid, 0) << c.what;
      all += s.fault + "\n";
    }
    EXPECT_NE(all.find(c.fault), std::string::npos) << c.what << ": " << all;
  }
}

TEST(ImageDigest, CoversAllBeforeTheTableButTheTwoFieldsSigningWrites) {
  const std::vector<ByteRange> ranges = ImageDigestRanges(0xD8, 0x128, 0x4000);
  ASSERT_EQ(ranges.size(), 3u);
  EXPECT_EQ(ranges[0].begin, 0u);
  EXPECT_EQ(ranges[0].end, 0xD8u);
  EXPECT_EQ(ranges[1].begin, 0xDCu);
  EXPECT_EQ(ranges[1].end, 0x128u);
  EXPECT_EQ(ranges[2].begin, 0x130u);
  EXPECT_EQ(ranges[2].end, 0x4000u);
  // Fields out of order, or reaching into the table: nothing to hash.
  EXPECT_TRUE(ImageDigestRanges(0x128, 0xD8, 0x4000).empty());
  EXPECT_TRUE(ImageDigestRanges(0xD8, 0x128, 0x12C).empty());
}

TEST(ImageDigest, ReadsTheFileOnceForEveryAlgorithmAndRefusesAShortFile) {
  const std::string file = "abcdefghij";
  int reads = 0;
  const ReadAt read = [&](uint64_t at, uint8_t* buffer, size_t n) {
    reads++;
    const size_t got = at < file.size() ? std::min(n, file.size() - at) : 0;
    std::copy_n(file.data() + at, got, buffer);
    return got;
  };
  // "abcdefghij" less "cd" and "gh": the digests of "abefij".
  auto digests = DigestRanges(read, {{0, 2}, {4, 6}, {8, 10}}, {NID_sha1, NID_sha256, NID_sha1});
  EXPECT_EQ(reads, 3);
  ASSERT_EQ(digests.size(), 2u);
  EXPECT_EQ(Hex(digests[NID_sha1]), "ec9bbda5b67dc181b6e74c499d4c85335a70c05a");
  EXPECT_EQ(Hex(digests[NID_sha256]),
            "52694ee4f2a099daee062d7bae699a6ce762f2ed74353af78752ad8c0560ed4a");
  EXPECT_TRUE(DigestRanges(read, {{8, 12}}, {NID_sha1}).empty());
}

}  // namespace
