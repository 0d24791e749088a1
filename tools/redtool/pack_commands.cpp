#include "pack_commands.h"

#include "pack/installer.h"
#include "progress.h"

namespace {

PackProgress BarFor(ProgressBar& bar) {
  return [&bar](uint64_t done, uint64_t total) {
    bar.SetTotal(total);
    bar.Set(done);
  };
}

}  // namespace

void CreateLibrary(const std::string& out, const std::vector<MemberSource>& sources,
                   PackMethod method) {
  OutputFile file(out);
  ProgressBar bar("packing " + out, 0);
  WriteLibrary(file, sources, method, BarFor(bar));
  file.Commit();
}

void CreateInstaller(const std::string& loader, const std::string& out,
                     const std::vector<MemberSource>& sources, PackMethod method, bool writeCount) {
  ProgressBar bar("packing " + out, 0);
  WriteInstaller(loader, out, sources, method, writeCount, BarFor(bar));
}
