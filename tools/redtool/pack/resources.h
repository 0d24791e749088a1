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

#include "redtool/pack/pack_options.h"
#include "redtool/pack/fault_list.h"
#include "redtool/pack/installer.h"
#include "redtool/resources/icon_file.h"
#include "redtool/resources/version_info.h"

struct InstallerResources {
  std::optional<std::vector<IconImage>> installIcon, uninstallIcon;
  std::optional<VersionInfo> version;
  std::optional<std::string> manifestLevel;

  bool Any() const { return installIcon || uninstallIcon || version || manifestLevel; }
};

// Reads what the options name, before anything is written; every fault goes
// into faults: a setting that cannot be written or a file that is no valid
// .ico as a usage fault, an icon file that cannot be read as unreadable, an
// icon without an image that Windows 95 shows as forcible (--force makes it a
// warning, as it does the loader's own refusals).
InstallerResources ReadResourceOptions(const ResourceOptions& options, FaultList* faults);

// The loader with its resources rebuilt to carry them (see
// resource_section.h), its count text found anew when writeCount. A signed
// loader is rebuilt from its image without the signature, as an installer
// takes it anyway. Throws RedtoolError when the image cannot be rebuilt.
LoaderImage WithInstallerResources(const LoaderImage& loader, const InstallerResources& resources,
                                   bool writeCount);
