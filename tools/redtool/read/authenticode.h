// Authenticode signatures of a PE file, read from its certificate table and
// held against the file.
//
// The certificate table is a run of entries, each starting on an eight-byte
// boundary: a 32-bit length (of the entry, with its 8-byte head), a 16-bit
// revision and a 16-bit type, then the certificate. A type 2 entry holds a
// PKCS#7 SignedData whose content (type SpcIndirectDataContent) names what it
// signs (SpcPeImageData for a PE image) and carries a DigestInfo: the
// algorithm and the digest of the image. Its SignerInfo signs the digest of
// that content, and may carry further signatures, each a SignedData of its
// own, in its unsigned attribute SpcNestedSignature (signing with a second
// algorithm adds one that way).
//
// The image digest covers the file in file order except the PE checksum
// field, the certificate table's data directory entry and the table itself:
// every byte from 0 to the table's offset, the library and the zeros that
// align the table included, less those two fields. This is what the
// Authenticode rules hash for an image whose sections follow the headers and
// one another, as a linker lays them out; data between sections, which the
// rules pass over, is hashed here, as osslsigncode hashes it.
//
// Everything read from the table is bounded: its size, the number of entries
// and of nested signatures, their depth. A malformed entry or structure is a
// finding on that signature, never a failure of the whole reading.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

// A run of file offsets [begin, end).
struct ByteRange {
  uint64_t begin;
  uint64_t end;
};

// The ranges the image digest covers: everything before tableAt but the
// 4-byte checksum at checksumAt and the 8-byte directory entry at entryAt.
// Empty when the fields do not lie in that order before the table.
std::vector<ByteRange> ImageDigestRanges(uint64_t checksumAt, uint64_t entryAt, uint64_t tableAt);

struct Signature {
  unsigned entry = 0;          // the table entry it came from, counted from 1
  unsigned depth = 0;          // 0: the entry's own; 1 and more: nested in the one before
  std::string algorithm;       // the image digest's algorithm ("sha256"), or its OID
  int digestNid = 0;           // OpenSSL's number for it; 0 when no digest is readable
  std::vector<uint8_t> signedDigest;  // the image digest it carries
  // The structure's fault in plain words ("the PKCS#7 data are malformed");
  // empty when it is well formed and its digest can be computed.
  std::string fault;
  // The signer's own check, without the certificate chain: the digest of
  // the signed content is the one the signer's attributes name, and the
  // signature over those attributes verifies with the signer's key. Empty
  // when it holds; meaningless when fault is set.
  std::string signerFault;
  // Bytes of the entry after its PKCS#7 data beyond the zeros that align
  // the next entry (fewer than eight): no signature covers them. Only an
  // entry's own signature (depth 0) has any; uncoveredAt is their offset in
  // the table.
  uint64_t uncoveredAt = 0;
  uint64_t uncoveredBytes = 0;
  // The signature whose DER bytes this one repeats, an earlier one in the
  // list, counted from 1; 0 when it repeats none. Windows reads the first
  // entry only, and a repeat adds nothing but a second verdict on it.
  unsigned repeats = 0;
};

// The largest table read: real ones hold a few kilobytes.
constexpr uint64_t kMostCertificateTableBytes = 16u << 20;

// Every signature in the table's bytes, the nested ones after the one that
// carries them. A fault of the table itself (an entry that runs past it, an
// entry that is no signature) goes into tableFaults, one message each.
std::vector<Signature> ReadSignatures(const uint8_t* table, size_t size,
                                      std::vector<std::string>* tableFaults);

// Reads up to n bytes of the file at offset at into buffer; returns how many
// (fewer only at the end of the file).
using ReadAt = std::function<size_t(uint64_t at, uint8_t* buffer, size_t n)>;

// The digests of the ranges, one for each algorithm (OpenSSL numbers) asked,
// with the file read once. A range that the file does not hold in full gives
// no digests at all (an empty map).
std::map<int, std::vector<uint8_t>> DigestRanges(const ReadAt& read,
                                                 const std::vector<ByteRange>& ranges,
                                                 const std::vector<int>& nids);

// Bytes as lower-case hexadecimal digits.
std::string Hex(const std::vector<uint8_t>& bytes);
