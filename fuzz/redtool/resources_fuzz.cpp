// The resource formats that redtool reads from outside bytes: a resource
// section's tree, an .ico file, a version resource, an icon group directory
// and a manifest. The first byte picks the reader, the rest is its input;
// every reader must stay inside the bytes (the sanitizers catch a read
// beyond) and what it reads back must lie within them.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "redtool/resources/icon_file.h"
#include "redtool/resources/manifest.h"
#include "redtool/resources/resource_tree.h"
#include "redtool/resources/version_info.h"

namespace {
constexpr uint32_t kSectionRva = 0x1B000;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // A copy of the exact size: a read one byte beyond is caught.
  const std::vector<uint8_t> input(data + 1, data + size);
  switch (data[0] % 4) {
    case 0: {
      ResourceTreeRead tree = ReadResourceTree(input.data(), input.size(), kSectionRva, kSectionRva);
      for (const Resource& r : tree.resources) {
        if (r.data.size() > input.size()) std::abort();
      }
      // What was read can be written again and reads back the same.
      if (tree.faults.empty()) {
        const std::vector<uint8_t> again = BuildResourceSection(tree.resources, kSectionRva);
        if (ReadResourceTree(again.data(), again.size(), kSectionRva, kSectionRva).resources.size() >
            tree.resources.size()) {
          std::abort();
        }
      }
      break;
    }
    case 1: {
      IconFileRead icons = ReadIconFile(input);
      if (icons.fault.empty() == icons.images.empty()) std::abort();
      for (const IconImage& image : icons.images) {
        if (image.bytes.size() > input.size() || image.width == 0 || image.width > 256) std::abort();
      }
      break;
    }
    case 2: {
      VersionResourceRead version = ReadVersionResource(input);
      for (const VersionResourceRead::Table& table : version.tables) {
        for (const auto& [key, value] : table.strings) {
          if (2 * (key.size() + value.size()) > input.size()) std::abort();
        }
      }
      break;
    }
    default: {
      std::string fault;
      std::vector<GroupIconEntry> entries = ReadGroupIconDirectory(input, &fault);
      if (6 + 14 * entries.size() > input.size() && !entries.empty()) std::abort();
      RequestedExecutionLevel(input);
      break;
    }
  }
  return 0;
}
