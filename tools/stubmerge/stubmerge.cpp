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

namespace {

using Bytes = std::vector<uint8_t>;

struct Failure {
  std::string message;
};

uint16_t Get16(const Bytes& b, size_t at) {
  if (at + 2 > b.size()) throw Failure{"truncated header"};
  return uint16_t(b[at] | b[at + 1] << 8);
}

uint32_t Get32(const Bytes& b, size_t at) {
  if (at + 4 > b.size()) throw Failure{"truncated header"};
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
         uint32_t(b[at + 3]) << 24;
}

void Put32(Bytes& b, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(value >> (8 * i));
}

Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw Failure{path + ": cannot open"};
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The PE checksum: the file as 16-bit little-endian words, added with the
// carries folded back in, the checksum field itself read as zero, plus the
// file's length.
uint32_t PeChecksum(const Bytes& file, size_t checksumAt) {
  uint64_t sum = 0;
  for (size_t i = 0; i < file.size(); i += 2) {
    if (i == checksumAt || i == checksumAt + 2) continue;
    uint32_t word = file[i] | (i + 1 < file.size() ? file[i + 1] << 8 : 0);
    sum += word;
    sum = (sum & 0xFFFF) + (sum >> 16);
  }
  sum = (sum & 0xFFFF) + (sum >> 16);
  return uint32_t(sum + file.size());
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

struct Section {
  size_t headerAt;  // position of its 40-byte entry in the linked file
  uint32_t virtualAddress;
  uint32_t rawSize;
  uint32_t rawPointer;
};

Bytes Merge(const Bytes& stubFile, const std::string& stubPath, const Bytes& pe,
            const std::string& pePath) {
  Bytes stub = CheckedStub(stubFile, stubPath);
  try {
    if (pe.size() < 0x40 || pe[0] != 'M' || pe[1] != 'Z') throw Failure{"not an MS-DOS executable"};
    uint32_t peAt = Get32(pe, 0x3C);
    if (Get32(pe, peAt) != 0x00004550) throw Failure{"no PE signature"};
    size_t fileHeader = peAt + 4;
    uint16_t sectionCount = Get16(pe, fileHeader + 2);
    uint32_t symbolTable = Get32(pe, fileHeader + 8);
    uint16_t optionalSize = Get16(pe, fileHeader + 16);
    size_t optional = fileHeader + 20;
    if (Get16(pe, optional) != 0x10B) throw Failure{"not a PE32 file"};
    uint32_t fileAlignment = Get32(pe, optional + 36);
    uint32_t oldHeaders = Get32(pe, optional + 60);
    uint32_t directoryCount = Get32(pe, optional + 92);
    if (fileAlignment < 0x200 || (fileAlignment & (fileAlignment - 1)))
      throw Failure{"unusual file alignment"};
    size_t sectionTable = optional + optionalSize;
    size_t headersEnd = sectionTable + size_t(sectionCount) * 40;
    if (headersEnd > oldHeaders || oldHeaders > pe.size()) throw Failure{"headers overrun SizeOfHeaders"};

    std::vector<Section> sections;
    uint32_t lowestAddress = UINT32_MAX;
    for (uint16_t i = 0; i < sectionCount; ++i) {
      size_t at = sectionTable + size_t(i) * 40;
      Section s{at, Get32(pe, at + 12), Get32(pe, at + 16), Get32(pe, at + 20)};
      if (s.rawSize && s.rawPointer < oldHeaders) throw Failure{"section data inside the headers"};
      lowestAddress = std::min(lowestAddress, s.virtualAddress);
      sections.push_back(s);
    }

    uint32_t newPeAt = uint32_t(stub.size());
    uint32_t newHeaders = uint32_t((newPeAt + (headersEnd - peAt) + fileAlignment - 1) /
                                   fileAlignment * fileAlignment);
    if (newHeaders > lowestAddress)
      throw Failure{"the stub leaves the headers no room below the first section (headers end at " +
                    std::to_string(newHeaders) + ", first section at " +
                    std::to_string(lowestAddress) + ")"};
    int64_t shift = int64_t(newHeaders) - int64_t(oldHeaders);
    auto moved = [&](uint32_t position) { return position ? uint32_t(position + shift) : 0u; };

    Bytes out = stub;
    out.insert(out.end(), pe.begin() + peAt, pe.begin() + headersEnd);
    out.resize(newHeaders, 0);
    out.insert(out.end(), pe.begin() + oldHeaders, pe.end());
    Put32(out, 0x3C, newPeAt);

    // Positions below are in the new file.
    int64_t headerShift = int64_t(newPeAt) - int64_t(peAt);
    size_t newFileHeader = size_t(fileHeader + headerShift);
    size_t newOptional = size_t(optional + headerShift);
    Put32(out, newFileHeader + 8, moved(symbolTable));
    Put32(out, newOptional + 60, newHeaders);
    for (const Section& s : sections) {
      size_t at = size_t(s.headerAt + headerShift);
      Put32(out, at + 20, moved(Get32(out, at + 20)));
      Put32(out, at + 24, moved(Get32(out, at + 24)));  // relocations
      Put32(out, at + 28, moved(Get32(out, at + 28)));  // line numbers
    }
    // The certificate table's "address" is a file position.
    if (directoryCount > 4) {
      size_t certificate = newOptional + 96 + 4 * 8;
      Put32(out, certificate, moved(Get32(out, certificate)));
    }
    // Each debug directory entry holds the file position of its data.
    if (directoryCount > 6) {
      uint32_t debugRva = Get32(out, newOptional + 96 + 6 * 8);
      uint32_t debugSize = Get32(out, newOptional + 96 + 6 * 8 + 4);
      for (const Section& s : sections) {
        if (debugRva && debugRva >= s.virtualAddress && debugRva < s.virtualAddress + s.rawSize) {
          size_t first = size_t(s.rawPointer + shift + (debugRva - s.virtualAddress));
          for (size_t e = first; e + 28 <= first + debugSize; e += 28)
            Put32(out, e + 24, moved(Get32(out, e + 24)));
        }
      }
    }
    size_t checksumAt = newOptional + 64;
    Put32(out, checksumAt, PeChecksum(out, checksumAt));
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
