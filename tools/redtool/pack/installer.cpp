#include "redtool/pack/installer.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include "redtool/pack/resource_section.h"
#include "redtool/redtool_error.h"

namespace {

constexpr uint32_t kSectionInitialisedData = 0x00000040;
constexpr uint32_t kSectionWritable = 0x80000000;

uint32_t Read32(const uint8_t* p) {
  return p[0] | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

uint16_t Read16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

bool IsDigit(uint8_t c) { return c >= '0' && c <= '9'; }

}  // namespace

std::vector<FileRange> InitialisedDataRanges(const uint8_t* image, size_t size) {
  std::vector<FileRange> ranges;
  if (size < 0x40 || image[0] != 'M' || image[1] != 'Z') return ranges;
  uint64_t pe = Read32(image + 0x3C);
  if (pe + 24 > size || std::memcmp(image + pe, "PE\0\0", 4) != 0) return ranges;
  unsigned sections = Read16(image + pe + 6);
  unsigned optionalSize = Read16(image + pe + 20);
  uint64_t table = pe + 24 + optionalSize;
  for (unsigned i = 0; i < sections; i++) {
    uint64_t at = table + 40ull * i;
    if (at + 40 > size) break;
    uint32_t rawSize = Read32(image + at + 16);
    uint32_t rawAt = Read32(image + at + 20);
    uint32_t flags = Read32(image + at + 36);
    if ((flags & kSectionInitialisedData) && (flags & kSectionWritable) && rawSize > 0) {
      uint64_t begin = std::min<uint64_t>(rawAt, size);
      uint64_t end = std::min<uint64_t>(uint64_t{rawAt} + rawSize, size);
      if (begin < end) ranges.push_back({begin, end});
    }
  }
  return ranges;
}

std::vector<FileRange> InitialisedDataRanges(const std::vector<uint8_t>& image) {
  return InitialisedDataRanges(image.data(), image.size());
}

std::vector<uint64_t> FindCountText(const std::vector<uint8_t>& image) {
  std::vector<uint64_t> found;
  for (const FileRange& r : InitialisedDataRanges(image)) {
    for (uint64_t at = r.begin; at + kCountTextDigits + 1 <= r.end; at++) {
      if (std::memcmp(image.data() + at, kCountTextAsBuilt, kCountTextDigits + 1) == 0) {
        found.push_back(at);
      }
    }
  }
  return found;
}

std::optional<int64_t> ReadInstallerCount(const uint8_t* head, size_t headSize) {
  // Sections may overlap (a damaged or crafted header may even repeat one
  // many times): each byte is looked at once, in the ranges merged.
  std::vector<FileRange> ranges = InitialisedDataRanges(head, headSize);
  std::sort(ranges.begin(), ranges.end(),
            [](const FileRange& a, const FileRange& b) { return a.begin < b.begin; });
  std::vector<FileRange> merged;
  for (const FileRange& r : ranges) {
    if (!merged.empty() && r.begin <= merged.back().end) {
      merged.back().end = std::max(merged.back().end, r.end);
    } else {
      merged.push_back(r);
    }
  }
  std::optional<int64_t> count;
  unsigned runs = 0;
  for (const FileRange& r : merged) {
    // Ten digits that do not continue a longer run, then a NUL: found from
    // the NULs, which the search skips to.
    const uint8_t* const begin = head + r.begin;
    const uint8_t* const end = head + r.end;
    for (const uint8_t* nul = begin + kCountTextDigits; nul < end;) {
      nul = static_cast<const uint8_t*>(std::memchr(nul, 0, static_cast<size_t>(end - nul)));
      if (nul == nullptr) break;
      const uint8_t* text = nul - kCountTextDigits;
      // From the NUL backwards: padding and other texts fail at once.
      bool digits = true;
      for (unsigned k = kCountTextDigits; k > 0 && digits; k--) digits = IsDigit(text[k - 1]);
      digits = digits && (text == begin || !IsDigit(text[-1]));
      if (digits) {
        int64_t value = 0;
        for (unsigned k = 0; k < kCountTextDigits; k++) value = value * 10 + (text[k] - '0');
        runs++;
        count = value;
      }
      ++nul;
    }
  }
  if (runs != 1 || *count == 123456789) return std::nullopt;
  return count;
}

std::vector<PackedMember> WriteInstaller(const std::string& loaderPath, const std::string& outPath,
                                         const std::vector<MemberSource>& sources,
                                         PackMethod method, bool writeCount,
                                         const PackProgress& progress,
                                         const std::optional<std::time_t>& sourceDateEpoch,
                                         const InstallerResources& resources) {
  struct stat loaderKind;
  if (stat(loaderPath.c_str(), &loaderKind) == 0 && !S_ISREG(loaderKind.st_mode)) {
    throw RedtoolError(loaderPath + ": cannot open the loader: it is " + FileKind(loaderKind.st_mode) +
                    ", not a file (give --loader TARVEX.EXE)");
  }
  std::ifstream in(loaderPath, std::ios::binary);
  if (!in) throw RedtoolError(loaderPath + ": cannot open the loader: " + std::strerror(errno));
  std::vector<uint8_t> loader((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw RedtoolError(loaderPath + ": cannot read the loader: " + std::strerror(errno));
  loader = WithInstallerResources(loader, loaderPath, resources);

  uint64_t countAt = 0;
  if (writeCount) {
    if (InitialisedDataRanges(loader).empty()) {
      throw RedtoolError(loaderPath + ": not a loader: no PE file with initialised data");
    }
    std::vector<uint64_t> found = FindCountText(loader);
    if (found.size() != 1) {
      throw RedtoolError(loaderPath + ": the member count text \"0123456789\" occurs " +
                      std::to_string(found.size()) +
                      " times in the loader's initialised data, not once (use --no-count "
                      "to build without a count)");
    }
    countAt = found[0];
  }

  struct stat loaderStat, outStat;
  if (stat(loaderPath.c_str(), &loaderStat) == 0 && stat(outPath.c_str(), &outStat) == 0 &&
      loaderStat.st_dev == outStat.st_dev && loaderStat.st_ino == outStat.st_ino) {
    throw RedtoolError(loaderPath + ": the loader is the output file itself; the loader file is never "
                    "changed", true);
  }
  OutputFile out(outPath, 0755);  // an installer is a program: executable
  out.Write(loader.data(), loader.size());
  std::vector<PackedMember> packed = WriteLibrary(out, sources, method, progress, sourceDateEpoch);
  if (writeCount) {
    char text[kCountTextDigits + 1];
    std::snprintf(text, sizeof text, "%010zu", packed.size());
    out.WriteAt(countAt, text, kCountTextDigits);
  }
  WriteInstallerChecksum(out, loader);
  out.Commit();
  return packed;
}
