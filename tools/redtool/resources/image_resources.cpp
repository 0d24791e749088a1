/*
 * Finds the section of a PE image that holds its resource directory and hands that section's bytes
 * to ReadResourceTree. Headers, section table and directory entry are read in that order, and a
 * failure in one ends the work with a fault. An image without a resource directory is no fault:
 * present just stays false.
 */
#include "redtool/resources/image_resources.h"

#include <algorithm>

ImageResources ReadImageResources(const uint8_t* image, size_t size) {
  ImageResources r;
  const uint32_t held = static_cast<uint32_t>(std::min<size_t>(size, UINT32_MAX));
  const PeBytes bytes{image, 0, held, held};
  if (ReadPeImage(bytes, &r.headers) != PeFault::kNone) {
    r.fault = "no PE image whose headers can be read";
    return r;
  }
  PeSection s;
  for (uint32_t i = 0; ReadPeSection(bytes, r.headers, i, &s); ++i) r.sections.push_back(s);
  if (r.sections.size() != r.headers.sectionCount) {
    r.fault = "its section table is cut short";
    return r;
  }
  r.directory = ReadPeDirectory(bytes, r.headers, kPeResourceTable);
  if (r.directory.address == 0) return r;
  r.present = true;
  for (size_t i = 0; i < r.sections.size(); i++) {
    const PeSection& c = r.sections[i];
    // The smaller of the two sizes, with a virtual size of 0 meaning the raw size: 0x1234 virtual
    // and 0x1400 raw give 0x1234.
    const uint32_t mapped = c.virtualSize != 0 && c.virtualSize < c.rawSize ? c.virtualSize : c.rawSize;
    // The address is compared before the subtraction, which would otherwise wrap for a section
    // that starts above it.
    if (c.rawSize == 0 || r.directory.address < c.virtualAddress ||
        r.directory.address - c.virtualAddress >= mapped) {
      continue;
    }
    r.sectionIndex = i;
    // The section's bytes as far as the file holds them.
    const uint64_t from = std::min<uint64_t>(c.rawAt, size);
    // Both ends are capped at the file size, so a section lying wholly beyond the file yields zero
    // bytes, which ReadResourceTree reports.
    const uint64_t to = std::min<uint64_t>(uint64_t{c.rawAt} + mapped, size);
    r.tree = ReadResourceTree(image + from, static_cast<size_t>(to - from), c.virtualAddress,
                              r.directory.address);
    return r;
  }
  r.fault = "its resource directory (RVA " + std::to_string(r.directory.address) +
            ") lies in no section's data";
  return r;
}

// The pointers lead into the caller's vector and last as long as its elements stay in place.
std::vector<const Resource*> FindResources(const std::vector<Resource>& resources,
                                           const ResourceKey& type) {
  std::vector<const Resource*> found;
  for (const Resource& r : resources) {
    if (r.type == type) found.push_back(&r);
  }
  return found;
}
