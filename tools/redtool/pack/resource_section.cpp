/*
 * Puts a new resource section into a loader image, and computes the checksum of a written
 * installer. ReplaceResourceSection parses the image into a Rebuild; its CheckImage refuses
 * layouts in which exchanging one section would not be enough, and Replace then splices in the new
 * bytes and adjusts the headers to their size. WriteInstallerChecksum works on the output instead,
 * reading it back in runs, because the checksum covers what follows the loader as well.
 */
#include "redtool/pack/resource_section.h"

#include <algorithm>
#include <optional>

#include "format/byte_order.h"
#include "format/pe_checksum.h"
#include "format/pe_image.h"
#include "redtool/redtool_error.h"
#include "redtool/resources/image_resources.h"
#include "redtool/shown_text.h"

namespace {

constexpr uint32_t kSizeOfInitialisedDataAt = 8;  // in the optional header
constexpr uint32_t kRelocationBlockHeader = 8;    // page RVA, block size
// Resources are only read: the rebuilt section is not writable, as linkers
// that know resources make it. (A writable one would also be searched for
// the member count text, which icon bytes could happen to spell.)
constexpr uint32_t kSectionReadable = 0x40000000;
constexpr uint32_t kResourceSectionFlags = kPeSectionInitialisedData | kSectionReadable;

// 4097 aligned to 4096 gives 8192, while 4096 and 0 stay as they are. The alignment must not be 0.
uint64_t AlignUp(uint64_t value, uint64_t alignment) {
  return (value + alignment - 1) / alignment * alignment;
}

// v & (v - 1) clears the lowest set bit, so only a power of two leaves nothing: 0x1000 & 0x0FFF is
// 0, but 0x1800 & 0x17FF is 0x1000.
bool PowerOfTwo(uint32_t v) { return v != 0 && (v & (v - 1)) == 0; }

// The pages a section takes in memory (its raw size when its virtual size is
// 0, as the system loaders take it).
uint64_t Span(const PeSection& s, uint32_t sectionAlignment) {
  return AlignUp(s.virtualSize != 0 ? s.virtualSize : s.rawSize, sectionAlignment);
}

// Holds the image and path by reference, so both must outlive it. The offsets in where refer to
// the original image.
struct Rebuild {
  const std::vector<uint8_t>& image;
  const std::string& path;
  ImageResources where;

  [[noreturn]] void Refuse(const std::string& why) const {
    throw RedtoolError(ShownText(path) + ": cannot rebuild the loader's resources: " + why);
  }

  // The whole file, which CheckImage has found below 4 GiB.
  PeBytes Bytes() const {
    const uint32_t size = static_cast<uint32_t>(image.size());
    return PeBytes{image.data(), 0, size, size};
  }

  std::string Name(const PeSection& s) const { return std::string("section \"") + s.name + "\""; }

  // Which data directory entry, if any but the skipped one, points into s.
  std::optional<uint32_t> DirectoryInside(const PeSection& s, uint32_t skipped) const {
    for (uint32_t i = 0; i < where.headers.directoryCount; i++) {
      // The certificate entry holds a file offset, not a memory address, so it cannot be compared
      // with a section's addresses.
      if (i == skipped || i == kPeCertificateTable) continue;
      const PeDirectory d = ReadPeDirectory(Bytes(), where.headers, i);
      // Only the directory's start is tested. The comparison before the subtraction keeps the
      // unsigned difference from wrapping for a directory that lies below the section.
      if (d.address != 0 && d.address >= s.virtualAddress &&
          d.address - s.virtualAddress < Span(s, where.headers.sectionAlignment)) {
        return i;
      }
    }
    return std::nullopt;
  }

  PeDirectory Directory(uint32_t index) const {
    return ReadPeDirectory(Bytes(), where.headers, index);
  }

  // The image as a whole must be what a linker writes, so that replacing one
  // section's bytes is all there is to it.
  void CheckImage() const {
    const PeHeaders& h = where.headers;
    // This comes before any call of Bytes, which narrows the size to 32 bits.
    if (image.size() > UINT32_MAX) Refuse("it is 4 GiB or larger, which no PE image is");
    if (!where.fault.empty()) Refuse(where.fault);
    if (h.magic != kPe32Magic) Refuse("it is no PE32 image");
    if (!where.present) Refuse("it has no resource section");
    if (!where.tree.faults.empty()) Refuse(where.tree.faults.front());
    // Span and AlignUp divide by these alignments, so a zero has to be refused before the section
    // checks below use them.
    if (!PowerOfTwo(h.fileAlignment) || !PowerOfTwo(h.sectionAlignment) ||
        h.sectionAlignment < h.fileAlignment) {
      Refuse("its file and section alignments are not powers of two, the one within the other");
    }
    // The symbol table is found by its file offset, and debug data can be too; Replace adjusts
    // neither, so images that have them are refused.
    if (h.symbolTableAt != 0) Refuse("it carries a symbol table (build from the stripped loader)");
    if (Directory(kPeDebugDirectory).address != 0) {
      Refuse("it carries debug data (build from the stripped loader)");
    }
    if (Directory(kPeCertificateTable).address != 0) {
      Refuse("it is signed, and a signature would not hold for the rebuilt file (sign the "
             "installer instead)");
    }
    if (PeImageEnd(Bytes(), h) != image.size()) {
      Refuse(std::to_string(image.size() - PeImageEnd(Bytes(), h)) +
             " bytes follow its last section (give the loader itself, not an installer)");
    }
    // Sections in ascending order of address and of file offset, contiguous
    // in memory.
    for (size_t i = 1; i < where.sections.size(); i++) {
      const PeSection& a = where.sections[i - 1];
      const PeSection& b = where.sections[i];
      // With an alignment of 0x1000, a section at 0x1000 of virtual size 0x1234 spans 0x2000, so
      // the next must start at 0x3000. Replace relies on this when it moves all later sections by
      // one common distance.
      if (b.virtualAddress != a.virtualAddress + Span(a, h.sectionAlignment)) {
        Refuse(Name(b) + " does not follow " + Name(a) + " in memory");
      }
      // A section without raw data takes no room in the file, so its offset says nothing. The sum
      // is made in 64 bits so that it cannot wrap.
      if (a.rawSize != 0 && b.rawSize != 0 && b.rawAt < uint64_t{a.rawAt} + a.rawSize) {
        Refuse(Name(b) + " does not follow " + Name(a) + " in the file");
      }
    }
    const PeSection& r = where.sections[where.sectionIndex];
    // The whole section is exchanged, so anything that stood before the directory would be lost.
    if (where.directory.address != r.virtualAddress) {
      Refuse("its resource directory does not start " + Name(r) + ", which may hold other data");
    }
    if (r.rawSize % h.fileAlignment != 0 || r.rawAt % h.fileAlignment != 0) {
      Refuse(Name(r) + " is not file-aligned");
    }
    if (std::optional<uint32_t> other = DirectoryInside(r, kPeResourceTable)) {
      Refuse("data directory " + std::to_string(*other) + " lies in the resource " + Name(r));
    }
  }

  // A section after the resources that must move by delta bytes in memory:
  // only the base relocation table, whose blocks relocate nothing at or
  // after the resource section.
  void CheckMovable(const PeSection& s) const {
    // The table must begin the section and no other directory may point into it: its own directory
    // entry is then the one reference that has to change.
    const PeDirectory relocations = Directory(kPeRelocationTable);
    if (relocations.address != s.virtualAddress || DirectoryInside(s, kPeRelocationTable)) {
      Refuse(Name(s) + " follows the resource section and would have to move, but the "
             "program may refer to it; only the relocation table can move");
    }
    const uint32_t resourcesAt = where.sections[where.sectionIndex].virtualAddress;
    // The table starts the section, so the section's file offset is the table's too. Taking the
    // smaller size keeps the walk within the section's raw data.
    uint64_t at = s.rawAt, end = uint64_t{s.rawAt} + std::min(relocations.size, s.rawSize);
    while (at + kRelocationBlockHeader <= end) {
      const uint32_t page = ReadLe32(image.data() + at), size = ReadLe32(image.data() + at + 4);
      // A block's size includes its 8-byte header. A smaller value ends the walk, as a size of 0
      // would never advance it.
      if (size < kRelocationBlockHeader) break;
      if (page >= resourcesAt) {
        Refuse("its relocations reach into the sections that would move");
      }
      at += size;
    }
  }

  std::vector<uint8_t> Replace(const std::vector<Resource>& resources) {
    CheckImage();
    const PeHeaders& h = where.headers;
    const PeSection& r = where.sections[where.sectionIndex];
    // Resource data entries hold memory addresses, so the section is built for the address it will
    // have, which is the old one.
    const std::vector<uint8_t> section = BuildResourceSection(resources, r.virtualAddress);
    // For example, with alignments 0x200 and 0x1000, 0x1234 new bytes take 0x1400 in the file and
    // 0x2000 in memory. Replacing a section of raw size 0x400 that spans one page gives deltas of
    // 0x1000 and 0x1000. Both are signed, as the new section may be the smaller one.
    const uint64_t newRaw = AlignUp(section.size(), h.fileAlignment);
    const int64_t rawDelta = static_cast<int64_t>(newRaw) - r.rawSize;
    const int64_t addressDelta = static_cast<int64_t>(AlignUp(section.size(), h.sectionAlignment)) -
                                 static_cast<int64_t>(Span(r, h.sectionAlignment));
    const std::vector<PeSection> after(where.sections.begin() + static_cast<long>(where.sectionIndex) + 1,
                                       where.sections.end());
    // If the new section takes as many pages as the old, nothing moves in memory and any section
    // may follow; only file offsets can shift.
    if (addressDelta != 0) {
      for (const PeSection& s : after) CheckMovable(s);
    }

    // The bytes before the section, the new section padded with zeros, then all that followed the
    // old raw data. The headers come before the first section's data, so their offsets in the old
    // image hold in out.
    std::vector<uint8_t> out(image.begin(), image.begin() + r.rawAt);
    out.insert(out.end(), section.begin(), section.end());
    out.resize(r.rawAt + newRaw, 0);
    out.insert(out.end(), image.begin() + r.rawAt + r.rawSize, image.end());

    // The virtual size is the exact length, the raw size the padded one.
    WriteLe32(out.data() + r.headerAt + kPeSectionVirtualSizeAt, static_cast<uint32_t>(section.size()));
    WriteLe32(out.data() + r.headerAt + kPeSectionRawSizeAt, static_cast<uint32_t>(newRaw));
    WriteLe32(out.data() + r.headerAt + kPeSectionCharacteristicsAt, kResourceSectionFlags);
    // Starts as the end of the resource section, in case nothing follows it. Otherwise the last
    // section sets it, since they are in ascending order.
    uint64_t imageEnd = r.virtualAddress + AlignUp(section.size(), h.sectionAlignment);
    for (const PeSection& s : after) {
      const uint32_t address = static_cast<uint32_t>(s.virtualAddress + addressDelta);
      WriteLe32(out.data() + s.headerAt + kPeSectionVirtualAddressAt, address);
      if (s.rawSize != 0) {
        WriteLe32(out.data() + s.headerAt + kPeSectionRawAt, static_cast<uint32_t>(s.rawAt + rawDelta));
      }
      imageEnd = address + Span(s, h.sectionAlignment);
    }
    WriteLe32(out.data() + h.optionalAt + kPeSizeOfImageAt, static_cast<uint32_t>(imageEnd));
    const uint32_t initialised = ReadLe32(out.data() + h.optionalAt + kSizeOfInitialisedDataAt);
    WriteLe32(out.data() + h.optionalAt + kSizeOfInitialisedDataAt,
              static_cast<uint32_t>(initialised + rawDelta));
    // A directory entry is an address and then a size; the address stays, so only the second field
    // is written.
    WriteLe32(out.data() + where.directory.entryAt + 4, static_cast<uint32_t>(section.size()));
    const PeDirectory relocations = Directory(kPeRelocationTable);
    if (addressDelta != 0 && relocations.address != 0) {
      WriteLe32(out.data() + relocations.entryAt,
                static_cast<uint32_t>(relocations.address + addressDelta));
    }
    // This comes last, because the sum covers the header fields changed above.
    PeChecksum checksum(h.checksumAt);
    checksum.Add(out.data(), out.size());
    WriteLe32(out.data() + h.checksumAt, checksum.Value());
    return out;
  }
};

}  // namespace

std::vector<uint8_t> ReplaceResourceSection(const std::vector<uint8_t>& image,
                                            const std::string& path,
                                            const std::vector<Resource>& resources) {
  Rebuild rebuild{image, path, ReadImageResources(image.data(), image.size())};
  return rebuild.Replace(resources);
}

// The loader must stand at the very start of out, so that its checksum offset holds there too. If
// the loader does not parse as a PE image, or the field would lie past its end, the output is left
// as it is.
void WriteInstallerChecksum(OutputFile& out, const std::vector<uint8_t>& loader) {
  PeHeaders headers;
  const uint32_t held = static_cast<uint32_t>(std::min<size_t>(loader.size(), UINT32_MAX));
  if (ReadPeImage(PeBytes{loader.data(), 0, held, held}, &headers) != PeFault::kNone ||
      uint64_t{headers.checksumAt} + 4 > loader.size()) {
    return;
  }
  const uint64_t checksumAt = headers.checksumAt;
  constexpr size_t kRun = 1 << 20;  // even, as every run but the last must be
  std::vector<uint8_t> run(kRun);
  PeChecksum checksum(checksumAt);
  // The size is taken once, so everything else must have been written by now. An output of
  // 2,500,000 bytes is read as two runs of 1,048,576 and one of 402,848.
  const uint64_t size = out.Position();
  for (uint64_t at = 0; at < size; at += kRun) {
    const size_t count = static_cast<size_t>(std::min<uint64_t>(kRun, size - at));
    out.ReadAt(at, run.data(), count);
    checksum.Add(run.data(), count);
  }
  uint8_t field[4];
  WriteLe32(field, checksum.Value());
  // WriteAt patches the four bytes in place and leaves the output's position at its end.
  out.WriteAt(checksumAt, field, sizeof field);
}
