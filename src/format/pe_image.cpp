// Reading PE headers (see pe_image.h). Each field is fetched through Held,
// which answers where in memory a run of file bytes lies, or that the bytes
// held do not cover it. Offsets are 32-bit, as in the file; a sum that a
// damaged header could make wrap around is taken through Sum, which fails
// instead, so that no offset wraps back into the bytes held.
#include "format/pe_image.h"

#include "format/byte_order.h"

namespace {
// The bytes at file offset at .. at + count, or null when not all are held.
const uint8_t* Held(const PeBytes& bytes, uint32_t at, uint32_t count) {
  if (at < bytes.base) return nullptr;
  const uint32_t from = at - bytes.base;
  if (from > bytes.count || bytes.count - from < count) return nullptr;
  return bytes.data + from;
}

// a + b, false when it does not fit in 32 bits.
bool Sum(uint32_t a, uint32_t b, uint32_t* sum) { return !__builtin_add_overflow(a, b, sum); }
}  // namespace

PeFault FindPeHeader(const PeBytes& bytes, uint32_t* peAt) {
  const uint8_t* mz = Held(bytes, 0, kMsDosHeaderSize);
  if (mz == nullptr || mz[0] != 'M' || mz[1] != 'Z') return PeFault::kNoMsDosHeader;
  *peAt = ReadLe32(mz + kPeHeaderPointerAt);
  return PeFault::kNone;
}

PeFault ReadPeHeaders(const PeBytes& bytes, uint32_t peAt, PeHeaders* headers) {
  // Filled in place (the loader's copy of a whole record would cost more
  // code than the fields): on a fault the record holds what was read.
  PeHeaders& h = *headers;
  h = PeHeaders{};
  h.peAt = peAt;
  uint32_t fileHeaderAt, optionalAt;
  if (!Sum(peAt, kPeSignatureSize, &fileHeaderAt) || fileHeaderAt > bytes.fileSize)
    return PeFault::kNoPeSignature;
  const uint8_t* signature = Held(bytes, peAt, kPeSignatureSize);
  if (signature == nullptr) return PeFault::kCutShort;
  if (signature[0] != 'P' || signature[1] != 'E' || signature[2] != 0 || signature[3] != 0)
    return PeFault::kNoPeSignature;
  const uint8_t* file = Held(bytes, fileHeaderAt, kPeFileHeaderSize);
  if (file == nullptr) return PeFault::kCutShort;
  h.machine = ReadLe16(file + kPeMachineAt);
  h.sectionCount = ReadLe16(file + kPeSectionCountAt);
  h.symbolTableAt = ReadLe32(file + kPeSymbolTableAt);
  h.optionalSize = ReadLe16(file + kPeOptionalSizeAt);
  h.characteristics = ReadLe16(file + kPeCharacteristicsAt);

  optionalAt = fileHeaderAt + kPeFileHeaderSize;  // held: no wrap
  const uint8_t* magic = Held(bytes, optionalAt, 2);
  if (magic == nullptr || h.optionalSize < 2) return PeFault::kCutShort;
  h.optionalAt = optionalAt;
  h.magic = ReadLe16(magic);
  const bool wide = h.magic == kPe32PlusMagic;
  if (h.magic != kPe32Magic && !wide) return PeFault::kUnknownMagic;
  const uint32_t fixed = wide ? kPe32PlusFixedOptionalSize : kPe32FixedOptionalSize;
  const uint8_t* optional = Held(bytes, optionalAt, fixed);
  if (optional == nullptr || h.optionalSize < fixed) return PeFault::kCutShort;
  h.imageBase = wide ? ReadLe64(optional + kPeImageBasePe32PlusAt)
                     : ReadLe32(optional + kPeImageBasePe32At);
  h.sectionAlignment = ReadLe32(optional + kPeSectionAlignmentAt);
  h.fileAlignment = ReadLe32(optional + kPeFileAlignmentAt);
  h.osVersionMajor = ReadLe16(optional + kPeOsVersionAt);
  h.osVersionMinor = ReadLe16(optional + kPeOsVersionAt + 2);
  h.subsystemVersionMajor = ReadLe16(optional + kPeSubsystemVersionAt);
  h.subsystemVersionMinor = ReadLe16(optional + kPeSubsystemVersionAt + 2);
  h.sizeOfImage = ReadLe32(optional + kPeSizeOfImageAt);
  h.sizeOfHeaders = ReadLe32(optional + kPeSizeOfHeadersAt);
  h.checksum = ReadLe32(optional + kPeChecksumAt);
  h.checksumAt = optionalAt + kPeChecksumAt;
  h.subsystem = ReadLe16(optional + kPeSubsystemAt);

  // The entries declared, as far as the optional header's size holds them
  // (ReadPeDirectory reads each one only where the bytes held reach it).
  const uint32_t declared =
      ReadLe32(optional + (wide ? kPeDirectoryCountPe32PlusAt : kPeDirectoryCountPe32At));
  const uint32_t room = (h.optionalSize - fixed) / kPeDirectoryEntrySize;
  h.directoryCount = declared < room ? declared : room;
  h.directoriesAt = optionalAt + fixed;
  // The section table follows the optional header; with it inside the file,
  // so is every directory entry.
  if (!Sum(optionalAt, h.optionalSize, &h.sectionTableAt) || h.sectionTableAt > bytes.fileSize)
    return PeFault::kCutShort;
  return PeFault::kNone;
}

PeFault ReadPeImage(const PeBytes& bytes, PeHeaders* headers) {
  uint32_t peAt = 0;
  const PeFault fault = FindPeHeader(bytes, &peAt);
  return fault != PeFault::kNone ? fault : ReadPeHeaders(bytes, peAt, headers);
}

bool ReadPeSection(const PeBytes& bytes, const PeHeaders& headers, uint32_t index,
                   PeSection* section) {
  uint32_t at;
  if (index >= headers.sectionCount ||
      !Sum(headers.sectionTableAt, index * kPeSectionHeaderSize, &at))
    return false;
  const uint8_t* p = Held(bytes, at, kPeSectionHeaderSize);
  if (p == nullptr) return false;
  PeSection s = {};
  for (uint32_t i = 0; i < kPeSectionNameBytes && p[i] != 0; ++i) s.name[i] = static_cast<char>(p[i]);
  s.virtualSize = ReadLe32(p + kPeSectionVirtualSizeAt);
  s.virtualAddress = ReadLe32(p + kPeSectionVirtualAddressAt);
  s.rawSize = ReadLe32(p + kPeSectionRawSizeAt);
  s.rawAt = ReadLe32(p + kPeSectionRawAt);
  s.relocationsAt = ReadLe32(p + kPeSectionRelocationsAt);
  s.lineNumbersAt = ReadLe32(p + kPeSectionLineNumbersAt);
  s.characteristics = ReadLe32(p + kPeSectionCharacteristicsAt);
  s.headerAt = at;
  *section = s;
  return true;
}

bool PeAddressToFileOffset(const PeBytes& bytes, const PeHeaders& headers, uint32_t address,
                           uint32_t* offset) {
  PeSection s;
  for (uint32_t i = 0; ReadPeSection(bytes, headers, i, &s); ++i) {
    if (s.rawSize == 0 || address < s.virtualAddress) continue;
    const uint32_t into = address - s.virtualAddress;
    const uint32_t mapped = s.virtualSize != 0 && s.virtualSize < s.rawSize ? s.virtualSize
                                                                            : s.rawSize;
    if (into >= mapped || s.rawAt >= bytes.fileSize || bytes.fileSize - s.rawAt <= into) continue;
    *offset = s.rawAt + into;
    return true;
  }
  return false;
}

namespace {
// The address and size of entry index; false when the header has no such
// entry or the bytes held do not reach it.
bool ReadDirectoryEntry(const PeBytes& bytes, const PeHeaders& headers, uint32_t index,
                        PeDirectory* d) {
  if (index >= headers.directoryCount) return false;
  d->entryAt = headers.directoriesAt + index * kPeDirectoryEntrySize;
  const uint8_t* p = Held(bytes, d->entryAt, kPeDirectoryEntrySize);
  if (p == nullptr) return false;
  d->address = ReadLe32(p);
  d->size = ReadLe32(p + 4);
  return true;
}
}  // namespace

PeDirectory ReadPeDirectory(const PeBytes& bytes, const PeHeaders& headers, uint32_t index) {
  PeDirectory d = {};
  if (!ReadDirectoryEntry(bytes, headers, index, &d)) return PeDirectory{};
  if (d.address == 0) return d;
  if (index == kPeCertificateTable) {
    if (d.address < bytes.fileSize) d.fileOffset = d.address;
  } else {
    PeAddressToFileOffset(bytes, headers, d.address, &d.fileOffset);
  }
  return d;
}

uint64_t PeImageEnd(const PeBytes& bytes, const PeHeaders& headers) {
  uint64_t end = headers.sizeOfHeaders;
  PeSection s;
  for (uint32_t i = 0; ReadPeSection(bytes, headers, i, &s); ++i) {
    const uint64_t rawEnd = uint64_t{s.rawAt} + s.rawSize;
    if (s.rawSize != 0 && rawEnd > end) end = rawEnd;
  }
  return end;
}

CertificateTable PeCertificateTable(const PeBytes& bytes, const PeHeaders& headers) {
  // The entry's address is a file offset: no section is looked at (and the
  // loader, which reads only this entry, links no section reading).
  PeDirectory d = {};
  if (!ReadDirectoryEntry(bytes, headers, kPeCertificateTable, &d) || d.address == 0 ||
      d.size == 0 || d.address >= bytes.fileSize || bytes.fileSize - d.address != d.size)
    return CertificateTable{0, 0};
  return CertificateTable{d.address, d.size};
}
