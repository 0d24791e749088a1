#include "redtool/pack/pack_commands.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>

#include "redtool/ansi_names.h"
#include "redtool/pack/installer.h"
#include "redtool/pack/member_plan.h"
#include "redtool/pack/member_date.h"
#include "redtool/pack/member_roles.h"
#include "redtool/redtool_error.h"
#include "redtool/progress.h"

#ifndef TARVEX_LOADER_DIR
#define TARVEX_LOADER_DIR "../share/tarvex"
#endif

namespace {

PackProgress BarFor(ProgressBar& bar) {
  return [&bar](uint64_t done, uint64_t total) {
    bar.SetTotal(total);
    bar.Set(done);
  };
}

MemberPlan Plan(const std::vector<MemberSource>& leading, const PackOptions& options) {
  MemberPlan plan = PlanMembers(leading, options.inputs, options.mapLongNames);
  for (const std::string& mapping : plan.mappings) std::printf("mapped %s\n", mapping.c_str());
  return plan;
}

void WarnOfClampedDates(const std::vector<MemberSource>& sources,
                        const std::vector<PackedMember>& packed) {
  for (size_t i = 0; i < packed.size() && i < sources.size(); i++) {
    if (!packed[i].dateClamped) continue;
    DosTimeParts t = SplitDosDateTime(packed[i].dateTime);
    std::fprintf(stderr,
                 "redtool: warning: %s: its time lies outside the dates MS-DOS can hold (1980 to "
                 "2107); member \"%s\" is dated %04u-%02u-%02u %02u:%02u:%02u\n",
                 sources[i].path.c_str(), AnsiToLocale(packed[i].name).c_str(), t.year, t.month,
                 t.day, t.hour, t.minute, t.second);
  }
}

std::string Directory(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

bool IsRegularFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The loader that belongs to this redtool: TARVEX.EXE beside its executable
// (a build tree), else where the install step puts it (PREFIX/share/tarvex
// beside PREFIX/bin/redtool).
std::string DefaultLoader() {
  char self[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  std::vector<std::string> places;
  if (n > 0) {
    self[n] = '\0';
    const std::string bin = Directory(self);
    places = {bin + "/TARVEX.EXE", bin + "/" + TARVEX_LOADER_DIR + "/TARVEX.EXE"};
  }
  std::string looked;
  for (const std::string& place : places) {
    if (IsRegularFile(place)) return place;
    looked += (looked.empty() ? "" : " and ") + place;
  }
  throw RedtoolError("no loader found (looked for " + (looked.empty() ? "redtool's own folder" : looked) +
                  "); name one with --loader TARVEX.EXE");
}

}  // namespace

void CreateLibrary(const PackOptions& options) {
  std::optional<std::time_t> epoch = SourceDateEpoch();
  MemberPlan plan = Plan({}, options);
  OutputFile file(options.out);
  ProgressBar bar("packing " + options.out, 0);
  std::vector<PackedMember> packed = WriteLibrary(file, plan.sources, options.method, BarFor(bar), epoch);
  file.Commit();
  WarnOfClampedDates(plan.sources, packed);
}

void CreateInstaller(const InstallerOptions& options) {
  std::optional<std::time_t> epoch = SourceDateEpoch();
  std::vector<MemberSource> leading;
  if (!options.engine.empty()) leading.push_back({options.engine, kEngineMemberName});
  if (!options.splash.empty()) leading.push_back({options.splash, kSplashMemberName});
  MemberPlan plan = Plan(leading, options.pack);
  std::vector<std::string> faults = LoaderRoleFaults(plan.sources);
  const InstallerResources resources = ReadResourceOptions(options.resources, &faults);
  if (!faults.empty() && !options.force) {
    throw RedtoolError(JoinFaults(faults) + "\n(--force builds it anyway)", true);
  }
  for (const std::string& fault : faults) std::fprintf(stderr, "redtool: warning: %s\n", fault.c_str());
  for (const std::string& warning : LoaderRoleWarnings(plan.sources))
    std::fprintf(stderr, "redtool: warning: %s\n", warning.c_str());
  const std::string loader = options.loader.empty() ? DefaultLoader() : options.loader;
  ProgressBar bar("packing " + options.pack.out, 0);
  std::vector<PackedMember> packed =
      WriteInstaller(loader, options.pack.out, plan.sources, options.pack.method,
                     options.pack.writeCount, BarFor(bar), epoch, resources);
  WarnOfClampedDates(plan.sources, packed);
}
