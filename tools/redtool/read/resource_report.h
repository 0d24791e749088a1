// What an installer's resources show of it: its icon groups and their image
// sizes, its version information and its manifest (list --json), and what
// is malformed in them (test). Everything is read from the loader image in
// front of the library, never past the bytes the file holds.
#pragma once
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "redtool/read/library_reader.h"
#include "redtool/resources/icon_file.h"
#include "redtool/resources/version_info.h"

struct ResourceReport {
  bool installer = false;  // the file begins with a PE image (else: a .RED file)
  struct IconGroup {
    std::string name;
    std::vector<GroupIconEntry> images;
    std::vector<bool> png;  // of each image: stored as PNG
  };
  std::vector<IconGroup> iconGroups;
  std::optional<VersionResourceRead> version;  // the first version resource
  uint16_t versionLanguage = 0;                // its language in the tree
  std::optional<std::string> manifestLevel;    // the first manifest's level ("" for none)
  // What is wrong, one finished text each, naming the file.
  std::vector<std::string> faults;
};

ResourceReport ReadResourceReport(LibraryReader& reader);

// For list --json: null for a .RED file, else
//   {"icons": [{"group": NAME, "images": [{"width", "height", "colours",
//     "bits", "bytes", "id", "png"}...]}...],
//    "version_info": null | {"language", "code_page", "file_version",
//     "product_version", "strings": {KEY: VALUE...}},
//    "manifest": null | {"execution_level": LEVEL}}
// colours is what the group entry says: 0 for 256 colours or more.
nlohmann::ordered_json ResourcesJson(const ResourceReport& report);
