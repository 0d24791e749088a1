#include "redtool/pack/installer.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include "format/count_text_place_host.h"
#include "redtool/pack/resource_section.h"
#include "redtool/redtool_error.h"

std::vector<PackedMember> WriteInstaller(const std::string& loaderPath, const std::string& outPath,
                                         const std::vector<MemberSource>& sources,
                                         PackMethod method, bool writeCount,
                                         const PackProgress& progress,
                                         const std::optional<std::time_t>& sourceDateEpoch,
                                         const InstallerResources& resources) {
  struct stat loaderKind;
  if (stat(loaderPath.c_str(), &loaderKind) == 0 && !S_ISREG(loaderKind.st_mode)) {
    throw RedtoolError(loaderPath + ": cannot open the loader: it is " + FileKind(loaderKind.st_mode) +
                    ", not a file (give --loader TARVEX.EXE)");
  }
  std::ifstream in(loaderPath, std::ios::binary);
  if (!in) throw RedtoolError(loaderPath + ": cannot open the loader: " + std::strerror(errno));
  std::vector<uint8_t> loader((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw RedtoolError(loaderPath + ": cannot read the loader: " + std::strerror(errno));
  loader = WithInstallerResources(loader, loaderPath, resources);

  uint64_t countAt = 0;
  if (writeCount) {
    if (LoaderDataRanges(loader.data(), loader.size()).empty()) {
      throw RedtoolError(loaderPath + ": not a loader: no PE file with initialised data");
    }
    std::vector<uint64_t> found = FindCountTextAsBuilt(loader.data(), loader.size());
    if (found.size() != 1) {
      throw RedtoolError(loaderPath + ": the member count text \"" + kCountTextAsBuilt + "\" occurs " +
                      std::to_string(found.size()) +
                      " times in the loader's initialised data, not once (use --no-count "
                      "to build without a count)");
    }
    countAt = found[0];
  }

  struct stat loaderStat, outStat;
  if (stat(loaderPath.c_str(), &loaderStat) == 0 && stat(outPath.c_str(), &outStat) == 0 &&
      loaderStat.st_dev == outStat.st_dev && loaderStat.st_ino == outStat.st_ino) {
    throw RedtoolError(loaderPath + ": the loader is the output file itself; the loader file is never "
                    "changed", true);
  }
  OutputFile out(outPath, 0755);  // an installer is a program: executable
  out.Write(loader.data(), loader.size());
  std::vector<PackedMember> packed = WriteLibrary(out, sources, method, progress, sourceDateEpoch);
  if (writeCount) {
    char text[kCountTextChars];
    WriteCountText(static_cast<uint32_t>(packed.size()), text);
    out.WriteAt(countAt, text, kCountTextChars);
  }
  WriteInstallerChecksum(out, loader);
  out.Commit();
  return packed;
}
