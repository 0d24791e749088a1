// What redtool says of an installer's Authenticode signature: each signature
// in its certificate table (authenticode.h) held against the digest of the
// file, the table's own faults, and bytes after the table, which no signature
// covers. test reports the faults and prints the good result; list --json
// carries all of it.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "redtool/read/authenticode.h"
#include "redtool/read/library_reader.h"

struct SignatureReport {
  bool present = false;      // the PE header points to a certificate table in the file
  uint64_t tableAt = 0;      // its offset and size
  uint64_t tableSize = 0;
  uint64_t bytesAfter = 0;   // from the table's end to the end of the file
  std::vector<Signature> signatures;
  std::vector<std::string> tableFaults;        // of the table as a whole
  std::map<int, std::vector<uint8_t>> fileDigests;  // the file's image digest, by algorithm
};

// Reads the table of the reader's file and computes the image digests that
// its signatures name (reading the file once). Nothing when it is unsigned.
SignatureReport CheckSignature(const LibraryReader& reader);

// The signature's verdict on the file: "signature digest matches" when every
// signature is well formed, its signer checks out and its digest is the
// file's; "signature does not match the file" when a digest differs;
// "signature cannot be checked" for any other fault; "bytes in the
// certificate table are covered by no signature" when the digests match but
// an entry holds bytes after its PKCS#7 data that no signature covers.
// Empty when unsigned.
std::string SignatureVerdict(const SignatureReport& report);

// The faults, each a finished message that begins with path: a digest that
// differs, a malformed table or signature, a signer that does not check out,
// bytes inside an entry after its PKCS#7 data, bytes after the table.
std::vector<std::string> SignatureFindings(const SignatureReport& report, const std::string& path);

// Warnings that change no verdict, without the file's name: a signature
// that repeats an earlier one byte for byte.
std::vector<std::string> SignatureWarnings(const SignatureReport& report);

// The lines of a good result, one a signature: "signature digest matches
// (sha256)", "nested signature digest matches (sha1)".
std::vector<std::string> SignatureGoodLines(const SignatureReport& report);

// The file's digest for a signature (empty when it names no algorithm that
// was computed).
const std::vector<uint8_t>& FileDigestFor(const SignatureReport& report, const Signature& s);
