// Installer assembly: the loader's bytes with the member count written over
// its count text (format/count_text.h), then the library.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "redtool/pack/library_writer.h"
#include "redtool/pack/resources.h"

// Builds an installer, executable (0755 less the umask): the
// loader's bytes (its resources rebuilt to carry what resources holds, and
// the count written over its count text unless writeCount is false), then the
// library; the PE checksum is that of the whole file. The loader file is
// only read.
std::vector<PackedMember> WriteInstaller(const std::string& loaderPath, const std::string& outPath,
                                         const std::vector<MemberSource>& sources,
                                         PackMethod method, bool writeCount,
                                         const PackProgress& progress,
                                         const std::optional<std::time_t>& sourceDateEpoch = {},
                                         const InstallerResources& resources = {});
