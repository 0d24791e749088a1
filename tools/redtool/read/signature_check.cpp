#include "redtool/read/signature_check.h"

namespace {

std::string Bytes(uint64_t n) { return std::to_string(n) + (n == 1 ? " byte" : " bytes"); }

// "signature" or "nested signature", as a finding or a good line names it.
std::string Which(const Signature& s) { return s.depth == 0 ? "signature" : "nested signature"; }

// "the signature of entry 2 of the certificate table", "a nested signature
// in entry 1 of the certificate table".
std::string Place(const Signature& s) {
  return (s.depth == 0 ? "the signature of entry " : "a nested signature in entry ") +
         std::to_string(s.entry) + " of the certificate table";
}

// The test for empty matters: without it, a digest that was not computed would equal an empty
// signed digest and pass as a match.
bool Matches(const SignatureReport& report, const Signature& s) {
  const std::vector<uint8_t>& digest = FileDigestFor(report, s);
  return !digest.empty() && digest == s.signedDigest;
}

// Tells whether a comparison means anything, not how it turns out; callers ask Matches for that.
bool Checkable(const SignatureReport& report, const Signature& s) {
  return s.fault.empty() && s.signerFault.empty() && !FileDigestFor(report, s).empty();
}

}  // namespace

const std::vector<uint8_t>& FileDigestFor(const SignatureReport& report, const Signature& s) {
  // The function returns a reference, so the empty answer needs an object that outlives the call.
  // Any other result points into the report and is valid only as long as the report is.
  static const std::vector<uint8_t> none;
  auto found = report.fileDigests.find(s.digestNid);
  return found == report.fileDigests.end() ? none : found->second;
}

SignatureReport CheckSignature(const LibraryReader& reader) {
  SignatureReport report;
  const CertificateTable& table = reader.Certificate();
  if (table.size == 0) return report;
  report.present = true;
  report.tableAt = table.offset;
  report.tableSize = table.size;
  // Widened to 64 bits before adding, so offset plus size cannot wrap. A table of 1000 bytes at
  // 5000 in a file of 6008 leaves 8. The table must end within the file, or the unsigned
  // subtraction would wrap.
  report.bytesAfter = reader.FileSize() - (uint64_t{table.offset} + table.size);
  if (table.size > kMostCertificateTableBytes) {
    report.tableFaults.push_back("the certificate table is " + Bytes(table.size) +
                                 ", more than the " +
                                 std::to_string(kMostCertificateTableBytes >> 20) +
                                 " MiB that redtool reads: its signatures are not checked");
    // The report stays marked present with a table fault, so the verdict becomes "signature cannot
    // be checked".
    return report;
  }
  const std::vector<uint8_t> bytes = reader.ReadBytes(table.offset, table.size);
  if (bytes.size() != table.size) {
    report.tableFaults.push_back("the certificate table cannot be read");
    return report;
  }
  report.signatures = ReadSignatures(bytes.data(), bytes.size(), &report.tableFaults);

  // An Authenticode digest leaves out the checksum, the directory entry of the table and the table
  // itself, because signing changes them.
  const std::vector<ByteRange> ranges = ImageDigestRanges(
      reader.Pe()->checksumAt, reader.CertificateEntry().entryAt, table.offset);
  if (ranges.empty()) {
    report.tableFaults.push_back("the PE checksum and the certificate table's directory entry "
                                 "do not lie in the headers before the table: the file's digest "
                                 "cannot be computed");
    return report;
  }
  std::vector<int> algorithms;
  for (const Signature& s : report.signatures)
    if (s.digestNid != 0) algorithms.push_back(s.digestNid);
  report.fileDigests = DigestRanges(
      [&reader](uint64_t at, uint8_t* buffer, size_t n) { return reader.ReadInto(at, buffer, n); },
      ranges, algorithms);
  return report;
}

std::string SignatureVerdict(const SignatureReport& report) {
  if (!report.present) return "";
  bool checkable = report.tableFaults.empty() && !report.signatures.empty();
  bool differs = false;
  for (const Signature& s : report.signatures) {
    if (!Checkable(report, s)) checkable = false;
    else if (!Matches(report, s)) differs = true;
  }
  if (differs) return "signature does not match the file";
  if (!checkable) return "signature cannot be checked";
  for (const Signature& s : report.signatures)
    if (s.uncoveredBytes != 0) return "bytes in the certificate table are covered by no signature";
  return "signature digest matches";
}

std::vector<std::string> SignatureFindings(const SignatureReport& report, const std::string& path) {
  std::vector<std::string> findings;
  if (!report.present) return findings;
  for (const std::string& fault : report.tableFaults) findings.push_back(path + ": " + fault);
  for (const Signature& s : report.signatures) {
    const std::string which = path + ": " + Which(s) + " (entry " + std::to_string(s.entry) +
                              " of the certificate table" +
                              (s.algorithm.empty() ? "" : ", " + s.algorithm) + ")";
    if (!s.fault.empty()) {
      findings.push_back(which + " cannot be checked: " + s.fault);
    } else if (!s.signerFault.empty()) {
      findings.push_back(which + " is damaged: " + s.signerFault);
    } else if (FileDigestFor(report, s).empty()) {
      findings.push_back(which + " cannot be checked: the file's digest cannot be computed");
    } else if (!Matches(report, s)) {
      findings.push_back(path + ": " + Which(s) + " does not match the file: the " + s.algorithm +
                         " digest it carries is " + Hex(s.signedDigest) + ", the file's is " +
                         Hex(FileDigestFor(report, s)) +
                         ": the file was changed after it was signed");
    }
  }
  for (const Signature& s : report.signatures) {
    if (s.uncoveredBytes == 0) continue;
    findings.push_back(path + ": entry " + std::to_string(s.entry) +
                       " of the certificate table holds " + Bytes(s.uncoveredBytes) +
                       " after its PKCS#7 data (from offset " +
                       std::to_string(report.tableAt + s.uncoveredAt) +
                       ") that are covered by no signature: signing pads an entry with fewer "
                       "than 8 zeros, so they were added after it");
  }
  if (report.bytesAfter != 0) {
    findings.push_back(path + ": " + Bytes(report.bytesAfter) +
                       " after the signature's certificate table (from offset " +
                       std::to_string(report.tableAt + report.tableSize) +
                       ") are covered by no signature: signing leaves the table at the end of "
                       "the file, so they were added after it");
  }
  return findings;
}

std::vector<std::string> SignatureGoodLines(const SignatureReport& report) {
  std::vector<std::string> lines;
  for (const Signature& s : report.signatures) {
    // Matches looks at the digest alone, so Checkable is needed to keep out a signature whose
    // digest agrees but whose signer is at fault.
    if (Checkable(report, s) && Matches(report, s))
      lines.push_back(Which(s) + " digest matches (" + s.algorithm + ")");
  }
  return lines;
}

std::vector<std::string> SignatureWarnings(const SignatureReport& report) {
  std::vector<std::string> warnings;
  for (const Signature& s : report.signatures) {
    if (s.repeats == 0) continue;
    const Signature& first = report.signatures[s.repeats - 1];
    warnings.push_back(Place(s) + " repeats " + Place(first) + " byte for byte" +
                       (s.entry != first.entry ? ": Windows reads the table's first entry only"
                                               : "") +
                       ", and the repeat adds no signature");
  }
  return warnings;
}
