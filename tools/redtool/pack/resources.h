// An installer's face: the icons, version information and manifest that
// --icon, --uninstall-icon, --version-info, --version-lang and --manifest
// put into the loader's resources.
//
// What the loader's resource section then holds:
//   RT_ICON         the loader's images that no group replaced, and the new
//                   ones under the lowest ids that are free
//   RT_GROUP_ICON   INSTALLICON and UNINSTALLICON, each naming its images
//   RT_VERSION      id 1, in the language of --version-lang (--version-info)
//   RT_MANIFEST     id 1, US English (--manifest)
// Everything else the loader carries stays as it is.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "redtool/options.h"
#include "redtool/resources/icon_file.h"
#include "redtool/resources/version_info.h"

struct InstallerResources {
  std::optional<std::vector<IconImage>> installIcon, uninstallIcon;
  std::optional<VersionInfo> version;
  std::optional<std::string> manifestLevel;

  bool Any() const { return installIcon || uninstallIcon || version || manifestLevel; }
};

// Reads what the options name, before anything is written. Settings that
// cannot be written and files that are no valid .ico are refused (a usage
// RedtoolError); an icon file that cannot be read is a fault (exit 1). An
// icon without an image that Windows 95 shows is added to faults, which
// --force turns into warnings like the loader's own refusals.
InstallerResources ReadResourceOptions(const ResourceOptions& options,
                                       std::vector<std::string>* faults);

// The loader file with its resources rebuilt to carry them (see
// resource_section.h); the loader unchanged when there is nothing to carry.
std::vector<uint8_t> WithInstallerResources(const std::vector<uint8_t>& loader,
                                            const std::string& loaderPath,
                                            const InstallerResources& resources);
