#include "redtool/read/loader_identity.h"

#include <openssl/obj_mac.h>

#include <cstring>
#include <vector>

#include "format/byte_order.h"
#include "format/count_text_place_host.h"
#include "format/loader_version_host.h"
#include "format/pe_checksum.h"
#include "format/pe_image.h"
#include "redtool/read/authenticode.h"
#include "redtool/read/library_audit.h"

namespace {
// The most image bytes held to restore and search: a loader is far smaller.
constexpr uint64_t kMostLoaderBytes = 64u << 20;

std::string Sha256Of(const std::vector<uint8_t>& bytes, const std::vector<ByteRange>& ranges) {
  const auto digests = DigestRanges(
      [&bytes](uint64_t at, uint8_t* buffer, size_t n) {
        const size_t held = at < bytes.size() ? std::min<uint64_t>(n, bytes.size() - at) : 0;
        if (held) std::memcpy(buffer, bytes.data() + at, held);
        return held;
      },
      ranges, {NID_sha256});
  const auto found = digests.find(NID_sha256);
  return found != digests.end() ? Hex(found->second) : std::string();
}

// Puts back what building and signing an installer wrote into the image:
// the count text as built, no certificate entry, and the checksum of the
// image so restored. False when the image is no PE image.
bool RestoreAsBuilt(std::vector<uint8_t>& image, const PeHeaders& headers, const PeBytes& bytes) {
  const CountTextSlot count = FindCountTextSlot(image.data(), image.size());
  if (count.places == 1) std::memcpy(&image[count.offset], kCountTextAsBuilt, kCountTextChars);
  const PeDirectory certificate = ReadPeDirectory(bytes, headers, kPeCertificateTable);
  if (certificate.entryAt != 0 && certificate.entryAt + kPeDirectoryEntrySize <= image.size())
    std::memset(&image[certificate.entryAt], 0, kPeDirectoryEntrySize);
  if (headers.checksumAt + 4 > image.size()) return false;
  PeChecksum checksum(headers.checksumAt);
  checksum.Add(image.data(), image.size());
  WriteLe32(&image[headers.checksumAt], checksum.Value());
  return true;
}

// The file ranges of the image's code sections, in section order.
std::vector<ByteRange> CodeRanges(const PeBytes& bytes, const PeHeaders& headers) {
  std::vector<ByteRange> ranges;
  for (uint32_t i = 0; i < headers.sectionCount; ++i) {
    PeSection section;
    if (!ReadPeSection(bytes, headers, i, &section)) break;
    if ((section.characteristics & kPeSectionCode) && section.rawSize != 0 &&
        uint64_t{section.rawAt} + section.rawSize <= bytes.count)
      ranges.push_back({section.rawAt, uint64_t{section.rawAt} + section.rawSize});
  }
  return ranges;
}
}  // namespace

std::optional<LoaderIdentity> IdentifyLoader(LibraryReader& reader) {
  const uint64_t end = LoaderImageEnd(reader);
  if (end == 0 || end > reader.FileSize()) return std::nullopt;
  LoaderIdentity identity{end, "", "", ""};
  if (end > kMostLoaderBytes) return identity;
  std::vector<uint8_t> image = reader.ReadBytes(0, end);
  identity.version = FindLoaderVersion(image.data(), image.size());
  const PeBytes bytes{image.data(), 0, static_cast<uint32_t>(image.size()),
                      static_cast<uint32_t>(image.size())};
  PeHeaders headers;
  if (ReadPeImage(bytes, &headers) != PeFault::kNone) return identity;
  identity.codeSha256 = Sha256Of(image, CodeRanges(bytes, headers));
  if (RestoreAsBuilt(image, headers, bytes)) identity.sha256 = Sha256Of(image, {{0, end}});
  return identity;
}
