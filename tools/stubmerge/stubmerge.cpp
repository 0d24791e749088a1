// stubmerge STUB.EXE LINKED.EXE OUT.EXE
//
// Replaces the MS-DOS stub of a linked PE32 file with our own DOS program.
// The new file is: the stub (padded to 16 bytes), at once the PE signature,
// file header, optional header and section table of the linked file, zeros up
// to the next file-alignment boundary, then everything the linked file held
// after its headers (section data, and whatever follows the last section),
// moved as one piece by a whole number of file-alignment units. Every file
// position in the headers is moved with it: SizeOfHeaders, each section's
// raw data, relocation and line-number pointers, the COFF symbol table, the
// raw data of debug directory entries and the certificate table. The
// position of the PE header goes into bytes 0x3C..0x3F of the stub, and the
// checksum is computed anew.
//
// The headers are mapped into memory below the first section, so the new
// headers must end at or before the lowest section address; the loader is
// linked with room for the stub (see res/CMakeLists.txt).
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "format/byte_order.h"
#include "format/pe_checksum.h"
#include "format/pe_image.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct Failure {
  std::string message;
};

uint16_t Get16(const Bytes& b, size_t at) {
  if (at + 2 > b.size()) throw Failure{"truncated header"};
  return ReadLe16(b.data() + at);
}

void Put32(Bytes& b, size_t at, uint32_t value) { WriteLe32(b.data() + at, value); }

Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw Failure{path + ": cannot open"};
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The stub's own image: its MZ header must be whole, and its relocation
// table must stay clear of 0x3C..0x3F, which now hold the PE header position.
Bytes CheckedStub(const Bytes& stub, const std::string& path) {
  if (stub.size() < 0x40 || stub[0] != 'M' || stub[1] != 'Z')
    throw Failure{path + ": not an MS-DOS executable"};
  uint32_t relocations = Get16(stub, 0x06), table = Get16(stub, 0x18);
  if (relocations != 0 && table < 0x40)
    throw Failure{path + ": its relocation table covers the PE header position at 0x3C"};
  uint32_t pages = Get16(stub, 0x04), lastPage = Get16(stub, 0x02);
  uint32_t imageSize = lastPage ? (pages - 1) * 512 + lastPage : pages * 512;
  if (imageSize > stub.size()) throw Failure{path + ": shorter than its MZ header says"};
  Bytes image(stub.begin(), stub.begin() + imageSize);
  image.resize((image.size() + 15) / 16 * 16, 0);
  return image;
}

const char* FaultText(PeFault fault) {
  switch (fault) {
    case PeFault::kNoMsDosHeader: return "not an MS-DOS executable";
    case PeFault::kNoPeSignature: return "no PE signature";
    case PeFault::kUnknownMagic: return "not a PE32 file";
    default: return "truncated header";
  }
}

Bytes Merge(const Bytes& stubFile, const std::string& stubPath, const Bytes& pe,
            const std::string& pePath) {
  Bytes stub = CheckedStub(stubFile, stubPath);
  try {
    if (pe.size() > UINT32_MAX) throw Failure{"larger than 4 GiB"};
    const PeBytes bytes = {pe.data(), 0, uint32_t(pe.size()), uint32_t(pe.size())};
    PeHeaders h;
    if (PeFault fault = ReadPeImage(bytes, &h); fault != PeFault::kNone) throw Failure{FaultText(fault)};
    if (h.magic != kPe32Magic) throw Failure{"not a PE32 file"};
    if (h.fileAlignment < 0x200 || (h.fileAlignment & (h.fileAlignment - 1)))
      throw Failure{"unusual file alignment"};
    const size_t headersEnd = h.sectionTableAt + size_t(h.sectionCount) * kPeSectionHeaderSize;
    const uint32_t oldHeaders = h.sizeOfHeaders;
    if (headersEnd > oldHeaders || oldHeaders > pe.size()) throw Failure{"headers overrun SizeOfHeaders"};

    std::vector<PeSection> sections;
    uint32_t lowestAddress = UINT32_MAX;
    for (uint16_t i = 0; i < h.sectionCount; ++i) {
      PeSection s;
      if (!ReadPeSection(bytes, h, i, &s)) throw Failure{"truncated header"};
      if (s.rawSize && s.rawAt < oldHeaders) throw Failure{"section data inside the headers"};
      lowestAddress = std::min(lowestAddress, s.virtualAddress);
      sections.push_back(s);
    }

    uint32_t newPeAt = uint32_t(stub.size());
    uint32_t newHeaders = uint32_t((newPeAt + (headersEnd - h.peAt) + h.fileAlignment - 1) /
                                   h.fileAlignment * h.fileAlignment);
    if (newHeaders > lowestAddress)
      throw Failure{"the stub leaves the headers no room below the first section (headers end at " +
                    std::to_string(newHeaders) + ", first section at " +
                    std::to_string(lowestAddress) + ")"};
    int64_t shift = int64_t(newHeaders) - int64_t(oldHeaders);
    auto moved = [&](uint32_t position) { return position ? uint32_t(position + shift) : 0u; };

    Bytes out = stub;
    out.insert(out.end(), pe.begin() + h.peAt, pe.begin() + headersEnd);
    out.resize(newHeaders, 0);
    out.insert(out.end(), pe.begin() + oldHeaders, pe.end());
    Put32(out, kPeHeaderPointerAt, newPeAt);

    // Positions below are in the new file: every header field has moved by
    // as much as the PE header did.
    const int64_t headerShift = int64_t(newPeAt) - int64_t(h.peAt);
    auto at = [&](uint32_t oldAt) { return size_t(oldAt + headerShift); };
    Put32(out, at(h.peAt + kPeSignatureSize + kPeSymbolTableAt), moved(h.symbolTableAt));
    Put32(out, at(h.optionalAt + kPeSizeOfHeadersAt), newHeaders);
    for (const PeSection& s : sections) {
      Put32(out, at(s.headerAt + kPeSectionRawAt), moved(s.rawAt));
      Put32(out, at(s.headerAt + kPeSectionRelocationsAt), moved(s.relocationsAt));
      Put32(out, at(s.headerAt + kPeSectionLineNumbersAt), moved(s.lineNumbersAt));
    }
    // The certificate table's "address" is a file position.
    const PeDirectory certificate = ReadPeDirectory(bytes, h, kPeCertificateTable);
    if (certificate.entryAt != 0) Put32(out, at(certificate.entryAt), moved(certificate.address));
    // Each debug directory entry holds the file position of its data.
    const PeDirectory debug = ReadPeDirectory(bytes, h, kPeDebugDirectory);
    if (debug.fileOffset != 0) {
      const size_t first = size_t(debug.fileOffset + shift);
      const size_t end = std::min(first + debug.size, out.size());
      for (size_t e = first; e + kPeDebugEntrySize <= end; e += kPeDebugEntrySize)
        Put32(out, e + kPeDebugDataAt, moved(ReadLe32(out.data() + e + kPeDebugDataAt)));
    }
    const size_t checksumAt = at(h.checksumAt);
    PeChecksum checksum(checksumAt);
    checksum.Add(out.data(), out.size());
    Put32(out, checksumAt, checksum.Value());
    return out;
  } catch (const Failure& f) {
    throw Failure{pePath + ": " + f.message};
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: stubmerge STUB.EXE LINKED.EXE OUT.EXE\n");
    return 2;
  }
  try {
    Bytes out = Merge(ReadFile(argv[1]), argv[1], ReadFile(argv[2]), argv[2]);
    std::string temporary = std::string(argv[3]) + ".part";
    {
      std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
      file.write(reinterpret_cast<const char*>(out.data()), std::streamsize(out.size()));
      if (!file.flush()) throw Failure{temporary + ": cannot write"};
    }
    if (std::rename(temporary.c_str(), argv[3]) != 0) throw Failure{std::string(argv[3]) + ": cannot write"};
  } catch (const Failure& f) {
    std::fprintf(stderr, "stubmerge: %s\n", f.message.c_str());
    return 1;
  }
  return 0;
}
