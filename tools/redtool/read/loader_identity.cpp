#include "redtool/read/loader_identity.h"

#include <openssl/obj_mac.h>

#include <algorithm>

#include "format/loader_version_host.h"
#include "redtool/read/authenticode.h"
#include "redtool/read/library_audit.h"

namespace {
// The part of the image searched for the version text: a loader is far smaller.
constexpr uint64_t kMostLoaderBytes = 64u << 20;
}  // namespace

std::optional<LoaderIdentity> IdentifyLoader(LibraryReader& reader) {
  const uint64_t end = LoaderImageEnd(reader);
  if (end == 0 || end > reader.FileSize()) return std::nullopt;
  LoaderIdentity identity{end, "", ""};
  const auto digests = DigestRanges(
      [&reader](uint64_t at, uint8_t* buffer, size_t n) { return reader.ReadInto(at, buffer, n); },
      {{0, end}}, {NID_sha256});
  if (auto found = digests.find(NID_sha256); found != digests.end())
    identity.sha256 = Hex(found->second);
  const std::vector<uint8_t> image = reader.ReadBytes(0, std::min(end, kMostLoaderBytes));
  identity.version = FindLoaderVersion(image.data(), image.size());
  return identity;
}
