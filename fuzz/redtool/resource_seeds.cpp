// Writes the seeds of resources_fuzz into the folder given, each a reader's
// number and its input as redtool writes it: a resource section like the
// loader's with a version resource and a manifest, an .ico file of two
// images, a version resource, an icon group directory.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "redtool/resources/icon_file.h"
#include "redtool/resources/manifest.h"
#include "redtool/resources/resource_tree.h"
#include "redtool/resources/version_info.h"

namespace {

void Put(std::vector<uint8_t>& b, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; i++) b.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// A bitmap icon image of side x side pixels in 4 bits.
std::vector<uint8_t> Bitmap(uint32_t side) {
  std::vector<uint8_t> b;
  for (uint32_t v : {40u, side, 2 * side}) Put(b, v, 4);
  Put(b, 1, 2);
  Put(b, 4, 2);
  b.resize(40, 0);  // plain rows, every colour of the table used
  b.resize(40 + 16 * 4 + (side / 2 + (side + 31) / 32 * 4) * side, 0x5A);
  return b;
}

std::vector<uint8_t> Ico(const std::vector<std::vector<uint8_t>>& images) {
  std::vector<uint8_t> file;
  Put(file, 0, 2);
  Put(file, 1, 2);
  Put(file, static_cast<uint32_t>(images.size()), 2);
  uint32_t offset = 6 + 16 * static_cast<uint32_t>(images.size());
  for (const std::vector<uint8_t>& image : images) {
    Put(file, 0x1020, 4);  // side 32 or 16, 16 colours: not read
    Put(file, 0, 4);
    Put(file, static_cast<uint32_t>(image.size()), 4);
    Put(file, offset, 4);
    offset += static_cast<uint32_t>(image.size());
  }
  for (const std::vector<uint8_t>& image : images) file.insert(file.end(), image.begin(), image.end());
  return file;
}

void Write(const std::string& folder, const char* name, uint8_t reader,
           const std::vector<uint8_t>& bytes) {
  std::ofstream out(folder + "/" + name, std::ios::binary);
  out.put(static_cast<char>(reader));
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: resource_seeds FOLDER\n");
    return 2;
  }
  const std::string folder = argv[1];
  const std::vector<uint8_t> ico = Ico({Bitmap(32), Bitmap(16)});
  const IconFileRead icons = ReadIconFile(ico);
  if (icons.images.size() != 2) {
    std::fprintf(stderr, "resource_seeds: the seed icon is refused: %s\n", icons.fault.c_str());
    return 1;
  }
  const std::vector<uint8_t> group = GroupIconDirectory(icons.images, {1, 2});
  VersionInfo info;
  info.fileVersion = VersionNumber{1, 2, 3, 4};
  info.strings = {{"CompanyName", u"Tarvex"}, {"FileVersion", u"1.2.3.4"}};
  const std::vector<uint8_t> version = BuildVersionResource(info);
  const std::vector<Resource> tree = {
      {ResourceId(kResourceIcon), ResourceId(1), 0x409, 0, icons.images[0].bytes},
      {ResourceId(kResourceIcon), ResourceId(2), 0x409, 0, icons.images[1].bytes},
      {ResourceId(kResourceGroupIcon), ResourceName(u"INSTALLICON"), 0x409, 0, group},
      {ResourceId(kResourceVersion), ResourceId(1), 0x409, 0, version},
      {ResourceId(kResourceManifest), ResourceId(1), 0x409, 0, BuildManifest("asInvoker")},
  };
  Write(folder, "section", 0, BuildResourceSection(tree, 0x1B000));
  Write(folder, "icon", 1, ico);
  Write(folder, "version", 2, version);
  Write(folder, "group", 3, group);
  return 0;
}
