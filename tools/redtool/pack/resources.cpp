#include "redtool/pack/resources.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <utility>

#include "format/count_text_place_host.h"
#include "format/pe_image.h"
#include "redtool/pack/library_writer.h"
#include "redtool/pack/resource_section.h"
#include "redtool/redtool_error.h"
#include "redtool/shown_text.h"
#include "redtool/resources/image_resources.h"
#include "redtool/resources/manifest.h"

namespace {

// Far above any icon file (256 x 256 pixels in 32 bits are 256 KiB): what
// is larger is no icon, and would swell the image Windows maps at start.
constexpr off_t kMostIconFileBytes = 16 << 20;
constexpr uint16_t kManifestLanguage = kUsEnglish;
const std::u16string kInstallGroup = u"INSTALLICON";
const std::u16string kUninstallGroup = u"UNINSTALLICON";

std::optional<std::vector<IconImage>> ReadIconOption(const std::string& path, const char* option,
                                                     FaultList* faults) {
  const std::string what = ShownText(path) + ": the icon file of " + option;
  auto fault = [&](FaultKind kind, const std::string& text) {
    faults->Add(kind, what + text);
    return std::nullopt;
  };
  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    return fault(FaultKind::kUnreadable, std::string(" cannot be read: ") + std::strerror(errno));
  }
  if (!S_ISREG(st.st_mode)) return fault(FaultKind::kUsage, " is " + FileKind(st.st_mode) + ", not a file");
  if (st.st_size > kMostIconFileBytes) {
    return fault(FaultKind::kUsage, " is no icon file: it is larger than 16 MiB");
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) return fault(FaultKind::kUnreadable, std::string(" cannot be read: ") + std::strerror(errno));
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                   std::istreambuf_iterator<char>());
  if (in.bad()) return fault(FaultKind::kUnreadable, std::string(" cannot be read: ") + std::strerror(errno));
  IconFileRead read = ReadIconFile(bytes);
  if (!read.fault.empty()) return fault(FaultKind::kUsage, " is no valid .ico file: " + read.fault);
  bool shown = false;
  std::string held;
  for (const IconImage& image : read.images) {
    shown = shown || Windows95ShowsIt(image);
    held += (held.empty() ? "" : "; ") + IconImageText(image);
  }
  if (!shown) {
    faults->Add(FaultKind::kForcible,
                what + " holds no image that Windows 95 shows, a 32x32 bitmap of 16 or 256 "
                       "colours: there the installer would show no icon of its own (it holds " +
                    held + "); ImageMagick makes one with: convert in.png -resize 32x32! "
                    "-colors 256 -type palette icon.ico");
  }
  return std::move(read.images);
}

bool IsGroup(const Resource& r, const std::u16string& name) {
  return r.type == ResourceId(kResourceGroupIcon) && r.name == ResourceName(name);
}

// The image ids a group names.
std::vector<uint16_t> GroupIds(const Resource& group, const std::string& loaderPath) {
  std::string fault;
  std::vector<GroupIconEntry> entries = ReadGroupIconDirectory(group.data, &fault);
  if (!fault.empty()) {
    throw RedtoolError(ShownText(loaderPath) + ": the loader's icon group " + KeyText(group.name) +
                       " is malformed: " + fault);
  }
  std::vector<uint16_t> ids;
  for (const GroupIconEntry& e : entries) ids.push_back(e.id);
  return ids;
}

// The group's images replaced by these: its old images go unless another
// group names them too; the new ones take the lowest free ids.
void ReplaceIconGroup(std::vector<Resource>& tree, const std::u16string& name,
                      const std::vector<IconImage>& images, const std::string& loaderPath) {
  // The new group and its images take the language of the first group found under this name. If
  // the loader has the group in several languages, all of them go and one comes back.
  std::optional<uint16_t> language;
  // old holds the ids this group names, kept those the other groups name. If this group names 1
  // and 2 and another names 2 and 3, only icon 1 is erased below; three new images then get the
  // ids 1, 4 and 5.
  std::set<uint16_t> old, kept;
  for (const Resource& r : tree) {
    if (IsGroup(r, name)) {
      if (!language) language = r.language;
      for (uint16_t id : GroupIds(r, loaderPath)) old.insert(id);
    } else if (r.type == ResourceId(kResourceGroupIcon)) {
      for (uint16_t id : GroupIds(r, loaderPath)) kept.insert(id);
    }
  }
  if (!language) {
    throw RedtoolError(ShownText(loaderPath) + ": the loader has no icon group " + KeyText(ResourceName(name)));
  }
  // Both sets must be complete by now, since this also erases the group directories that old was
  // read from.
  std::erase_if(tree, [&](const Resource& r) {
    return IsGroup(r, name) || (r.type == ResourceId(kResourceIcon) && !r.name.IsName() &&
                                old.count(r.name.id) > 0 && kept.count(r.name.id) == 0);
  });
  // Taken from the tree and not from the groups, so that an icon no group names keeps its id to
  // itself.
  std::set<uint16_t> used;
  for (const Resource& r : tree) {
    if (r.type == ResourceId(kResourceIcon) && !r.name.IsName()) used.insert(r.name.id);
  }
  std::vector<uint16_t> ids;
  // Wider than a 16-bit id, so that it can pass 0xFFFF and be caught below where a uint16_t would
  // wrap to 0.
  uint32_t next = 1;
  for (const IconImage& image : images) {
    while (used.count(static_cast<uint16_t>(next)) > 0) next++;
    if (next > 0xFFFF) {
      throw RedtoolError(ShownText(loaderPath) + ": no free icon ids are left for the images of " +
                         KeyText(ResourceName(name)), true);
    }
    ids.push_back(static_cast<uint16_t>(next));
    tree.push_back({ResourceId(kResourceIcon), ResourceId(static_cast<uint16_t>(next)), *language, 0,
                    image.bytes});
    // Nothing else steps next on: marking the id as used is what makes the following image move
    // past it.
    used.insert(static_cast<uint16_t>(next));
  }
  // ids[i] belongs to images[i], so both go in the same order. When the other group is replaced
  // afterwards, this directory is read back and its ids count as kept.
  tree.push_back({ResourceId(kResourceGroupIcon), ResourceName(name), *language, 0,
                  GroupIconDirectory(images, ids)});
}

// One resource of this type in place of whatever the loader has of it.
void ReplaceType(std::vector<Resource>& tree, uint16_t type, uint16_t language,
                 std::vector<uint8_t> data) {
  // Erases every id and language of the type, so that exactly one resource of it is left, whether
  // the loader had none or several.
  std::erase_if(tree, [type](const Resource& r) { return r.type == ResourceId(type); });
  tree.push_back({ResourceId(type), ResourceId(1), language, 0, std::move(data)});
}

}  // namespace

// An empty field in the result means that the option was not given or that it was faulty; only
// faults tells the two apart.
InstallerResources ReadResourceOptions(const ResourceOptions& options, FaultList* faults) {
  InstallerResources r;
  if (!options.icon.empty()) r.installIcon = ReadIconOption(options.icon, "--icon", faults);
  if (!options.uninstallIcon.empty()) {
    r.uninstallIcon = ReadIconOption(options.uninstallIcon, "--uninstall-icon", faults);
  }
  if (!options.versionInfo.empty()) {
    try {
      r.version = ReadVersionSettings(options.versionInfo, options.versionLang);
    } catch (const RedtoolError& e) {
      faults->Add(FaultKind::kUsage, e.what());
    }
  }
  if (!options.manifest.empty()) {
    r.manifestLevel = ExecutionLevel(options.manifest);
    if (!r.manifestLevel) {
      faults->Add(FaultKind::kUsage, "--manifest " + options.manifest +
                                         ": the level is asInvoker, highestAvailable or "
                                         "requireAdministrator");
    }
  }
  return r;
}

LoaderImage WithInstallerResources(const LoaderImage& loader, const InstallerResources& resources,
                                   bool writeCount) {
  const std::string loaderPath = ShownText(loader.path);  // for messages
  std::vector<uint8_t> image(loader.bytes.begin(),
                             loader.bytes.begin() + static_cast<long>(loader.imageBytes));
  if (loader.signed_) {
    // ReplaceResourceSection refuses a signed image, and the copy is to go without its signature,
    // so the directory entry is zeroed before the image is parsed.
    std::fill_n(image.begin() + static_cast<long>(loader.certificateEntryAt), kPeDirectoryEntrySize, 0);
  }
  ImageResources where = ReadImageResources(image.data(), image.size());
  const std::string refused = loaderPath + ": cannot rebuild the loader's resources: ";
  if (!where.fault.empty()) throw RedtoolError(refused + where.fault);
  if (!where.present) throw RedtoolError(refused + "it has no resource section");
  if (!where.tree.faults.empty()) throw RedtoolError(refused + where.tree.faults.front());
  std::vector<Resource> tree = where.tree.resources;
  // Both groups are replaced in turn on the same tree. An image they share survives the first
  // call, as the other group still names it, and goes with the second.
  if (resources.installIcon) ReplaceIconGroup(tree, kInstallGroup, *resources.installIcon, loaderPath);
  if (resources.uninstallIcon) {
    ReplaceIconGroup(tree, kUninstallGroup, *resources.uninstallIcon, loaderPath);
  }
  if (resources.version) {
    ReplaceType(tree, kResourceVersion, resources.version->language,
                BuildVersionResource(*resources.version));
  }
  if (resources.manifestLevel) {
    ReplaceType(tree, kResourceManifest, kManifestLanguage, BuildManifest(*resources.manifestLevel));
  }
  LoaderImage rebuilt{loader.path, ReplaceResourceSection(image, loaderPath, tree), 0};
  rebuilt.imageBytes = rebuilt.bytes.size();
  // The loader takes the first valid member record in its file for its
  // library, and an icon's pixels or a version string can hold one.
  if (const std::string misplaced = MisplacedLibrary(rebuilt.bytes); !misplaced.empty()) {
    std::string given;
    for (const auto& [option, isGiven] : {std::pair{"--icon", resources.installIcon.has_value()},
                                          std::pair{"--uninstall-icon", resources.uninstallIcon.has_value()},
                                          std::pair{"--version-info", resources.version.has_value()}}) {
      if (isGiven) given += std::string(given.empty() ? "" : " or ") + option;
    }
    throw RedtoolError(refused + "what " + given + " gives holds bytes that " + misplaced +
                           "; give other images or strings",
                       true);
  }
  // Sections may have moved, so the place found in the old image cannot be reused. Exactly one
  // match is needed: with none there is no place to write the count, and with several the right
  // one cannot be told.
  if (writeCount) {
    const std::vector<uint64_t> found = FindCountTextAsBuilt(rebuilt.bytes.data(), rebuilt.bytes.size());
    if (found.size() != 1) {
      throw RedtoolError(refused + "the member count text is not found once in the rebuilt image");
    }
    rebuilt.countAt = found[0];
  }
  return rebuilt;
}
