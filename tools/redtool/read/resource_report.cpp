/*
 * Reads the resources of the loader image in front of a library into a report, and turns that
 * report into JSON. The image is loaded once into memory, its resource tree is parsed, and the
 * icon groups, version and manifest are then looked up in that tree. Malformed parts become texts
 * in the report's faults instead of exceptions, and reading goes on with the next part unless the
 * resources cannot be found at all. The JSON carries only what was read, not the faults.
 */
#include "redtool/read/resource_report.h"

#include <algorithm>
#include <cstdio>
#include <set>

#include "redtool/resources/image_resources.h"
#include "redtool/resources/manifest.h"
#include "redtool/resources/utf16_text.h"

namespace {

// The front of an installer read for its resources: a loader is far smaller.
constexpr uint64_t kMostLoaderBytes = 64u << 20;

}  // namespace

ResourceReport ReadResourceReport(LibraryReader& reader) {
  ResourceReport report;
  const std::vector<uint8_t> front = reader.ReadBytes(0, 2);
  // Without the "MZ" mark of an executable the report stays at its defaults, and ResourcesJson
  // turns that into null.
  if (front.size() < 2 || front[0] != 'M' || front[1] != 'Z') return report;
  report.installer = true;
  const std::string& path = reader.Path();
  // A library that starts at 100 MiB still has only its first 64 MiB read, which bounds the memory
  // used.
  const std::vector<uint8_t> image =
      reader.ReadBytes(0, static_cast<size_t>(std::min(reader.LibraryStart(), kMostLoaderBytes)));
  const ImageResources where = ReadImageResources(image.data(), image.size());
  if (!where.fault.empty()) {
    report.faults.push_back(path + ": the loader image's resources cannot be found: " + where.fault);
    // The installer flag is already set, so the JSON is still an object, with an empty icon list
    // and null for the rest.
    return report;
  }
  for (const std::string& fault : where.tree.faults) report.faults.push_back(path + ": " + fault);
  const std::vector<Resource>& resources = where.tree.resources;

  // Group entries refer to images by number, so icons that have a name instead are left out of the
  // set.
  std::set<uint16_t> imageIds;
  for (const Resource* icon : FindResources(resources, ResourceId(kResourceIcon))) {
    if (!icon->name.IsName()) imageIds.insert(icon->name.id);
  }
  for (const Resource* group : FindResources(resources, ResourceId(kResourceGroupIcon))) {
    const std::string name = KeyText(group->name);
    std::string fault;
    // The directory reader sets fault while this value is built, so fault is tested only
    // afterwards. A malformed group is reported and dropped whole.
    ResourceReport::IconGroup read{name, ReadGroupIconDirectory(group->data, &fault), {}};
    if (!fault.empty()) {
      report.faults.push_back(path + ": the icon group " + name + ": " + fault);
      continue;
    }
    for (const GroupIconEntry& entry : read.images) {
      bool png = false;
      if (imageIds.count(entry.id) == 0) {
        report.faults.push_back(path + ": the icon group " + name + " names icon image " +
                                std::to_string(entry.id) + ", which the file lacks");
      } else {
        // If several icons share the number, the last one decides the flag.
        for (const Resource* icon : FindResources(resources, ResourceId(kResourceIcon))) {
          if (icon->name == ResourceId(entry.id)) png = IsPngImage(icon->data);
        }
      }
      // Pushed for missing images too, to keep png in step with images: for ids 1, 2 and 3 with 2
      // missing, it holds three flags, the second false. ResourcesJson indexes both lists
      // together.
      read.png.push_back(png);
    }
    report.iconGroups.push_back(std::move(read));
  }

  const std::vector<const Resource*> versions = FindResources(resources, ResourceId(kResourceVersion));
  if (!versions.empty()) {
    VersionResourceRead version = ReadVersionResource(versions.front()->data);
    if (!version.fault.empty()) {
      // The version stays unset here, so the JSON shows null for it.
      report.faults.push_back(path + ": the version resource is malformed: " + version.fault);
    } else {
      report.version = std::move(version);
      report.versionLanguage = versions.front()->language;
    }
  }
  const std::vector<const Resource*> manifests = FindResources(resources, ResourceId(kResourceManifest));
  // Set whenever a manifest exists, even if its level is empty, so the JSON can tell that case
  // from having no manifest.
  if (!manifests.empty()) report.manifestLevel = RequestedExecutionLevel(manifests.front()->data);
  return report;
}

nlohmann::ordered_json ResourcesJson(const ResourceReport& report) {
  using Json = nlohmann::ordered_json;
  if (!report.installer) return nullptr;
  // Starts as an array because a default Json is null, and an installer without icon groups should
  // give an empty list.
  Json icons = Json::array();
  for (const ResourceReport::IconGroup& group : report.iconGroups) {
    Json images = Json::array();
    for (size_t i = 0; i < group.images.size(); i++) {
      const GroupIconEntry& e = group.images[i];
      images.push_back({{"width", e.width},      {"height", e.height}, {"colours", e.colourCount},
                        {"bits", e.bitCount},     {"bytes", e.bytes},   {"id", e.id},
                        {"png", bool(group.png[i])}});
    }
    icons.push_back({{"group", group.name}, {"images", images}});
  }
  Json version = nullptr;
  if (report.version) {
    const VersionResourceRead& v = *report.version;
    char language[8];
    // Language 1033 becomes "0x0409"; a 16-bit value takes 6 characters and the terminator, which
    // fits in 8.
    std::snprintf(language, sizeof language, "0x%04X", report.versionLanguage);
    version = Json::object();
    version["language"] = language;
    // The code page is the upper half of the translation: 0x04B00409 gives 0x04B0, or 1200.
    version["code_page"] = v.translations.empty() ? Json(nullptr) : Json(v.translations[0] >> 16);
    version["file_version"] = v.fileVersion ? Json(DottedVersion(*v.fileVersion)) : Json(nullptr);
    version["product_version"] =
        v.productVersion ? Json(DottedVersion(*v.productVersion)) : Json(nullptr);
    Json strings = Json::object();
    if (!v.tables.empty()) {
      // Only the first string table is shown; a key that occurs twice keeps its later value.
      for (const auto& [key, value] : v.tables.front().strings) strings[Utf16ToUtf8(key)] = Utf16ToUtf8(value);
    }
    version["strings"] = strings;
  }
  Json manifest = nullptr;
  if (report.manifestLevel) manifest = {{"execution_level", *report.manifestLevel}};
  return {{"icons", icons}, {"version_info", version}, {"manifest", manifest}};
}
