/*
 * Turns command options into one call of the library or installer writer. Options that are not
 * supported yet are refused first, then the inputs become member sources, and last the writer runs
 * with a callback that feeds a progress bar living in the same function.
 */
#include "pack_commands.h"

#include <unistd.h>

#include <climits>

#include "pack/installer.h"
#include "pack/pack_error.h"
#include "progress.h"

namespace {

PackProgress BarFor(ProgressBar& bar) {
  return [&bar](uint64_t done, uint64_t total) {
    // The bar is created with a total of 0, at which it draws nothing, so the total is passed on
    // with each report.
    bar.SetTotal(total);
    bar.Set(done);
  };
}

[[noreturn]] void NotYet(const std::string& what) {
  throw PackError(what + " is not implemented yet", true);
}

std::vector<MemberSource> Sources(const PackOptions& options) {
  std::vector<MemberSource> sources;
  for (const std::string& input : options.inputs) {
    if (!input.empty() && input[0] == '@') NotYet("@LISTFILE");
    sources.push_back(ParseMemberSource(input));
  }
  return sources;
}

// The loader that belongs to this redtool: TARVEX.EXE beside its executable.
std::string DefaultLoader() {
  char self[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return "TARVEX.EXE";
  // readlink writes no terminator; the byte held back in the size above leaves room for it.
  self[n] = '\0';
  std::string path(self);
  size_t slash = path.rfind('/');
  // For example, /opt/red/redtool gives /opt/red/TARVEX.EXE.
  return (slash == std::string::npos ? std::string(".") : path.substr(0, slash)) + "/TARVEX.EXE";
}

}  // namespace

void CreateLibrary(const PackOptions& options) {
  std::vector<MemberSource> sources = Sources(options);
  OutputFile file(options.out);
  ProgressBar bar("packing " + options.out, 0);
  WriteLibrary(file, sources, options.method, BarFor(bar));
  file.Commit();
}

void CreateInstaller(const InstallerOptions& options) {
  if (!options.engine.empty()) NotYet("--engine");
  if (!options.splash.empty()) NotYet("--splash");
  if (options.force) NotYet("--force");
  std::vector<MemberSource> sources = Sources(options.pack);
  ProgressBar bar("packing " + options.pack.out, 0);
  WriteInstaller(options.loader.empty() ? DefaultLoader() : options.loader, options.pack.out,
                 sources, options.pack.method, options.pack.writeCount, BarFor(bar));
}
