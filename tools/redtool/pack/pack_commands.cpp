#include "redtool/pack/pack_commands.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <memory>

#include "redtool/ansi_names.h"
#include "redtool/pack/fault_list.h"
#include "redtool/pack/installer.h"
#include "redtool/pack/resources.h"
#include "redtool/pack/member_plan.h"
#include "redtool/pack/member_date.h"
#include "redtool/pack/member_roles.h"
#include "redtool/redtool_error.h"
#include "redtool/progress.h"
#include "redtool/shown_text.h"
#include "redtool/system_calls.h"

#ifndef TARVEX_LOADER_DIR
// DefaultLoader appends this to the folder of redtool's executable, so a build that sets it must
// give a relative path.
#define TARVEX_LOADER_DIR "../share/tarvex"
#endif

namespace {

// The bar told the bytes read and which member they belong to: the one
// whose bytes, counted from the first member's, reach past done.
PackProgress BarFor(ProgressBar& bar, const std::vector<MemberSource>& sources,
                    const std::vector<SeenSource>& seen) {
  std::vector<uint64_t> ends;
  uint64_t end = 0;
  for (const SeenSource& s : seen) ends.push_back(end += s.Size());
  return [&bar, &sources, ends, shown = size_t{0}](uint64_t done, uint64_t total) mutable {
    bar.SetTotal(total);
    bar.Set(done);
    const size_t at = static_cast<size_t>(std::upper_bound(ends.begin(), ends.end(), done) - ends.begin());
    if (bar.Enabled() && at < sources.size() && (at != shown || done == 0)) {
      bar.SetItem(ShownName(sources[at].name));
      shown = at;
    }
  };
}

// A count of bytes with its thousands set apart: "1,234,567".
std::string Thousands(uint64_t n) {
  std::string digits = std::to_string(n);
  for (size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
  return digits;
}

std::string Percent(uint64_t part, uint64_t whole) {
  if (whole == 0) return "-";
  char text[16];
  std::snprintf(text, sizeof text, "%.1f%%", 100.0 * static_cast<double>(part) / static_cast<double>(whole));
  return text;
}

// The run's last word on standard error, as makensis ends with its sizes:
// the members, the bytes read and written, their ratio and the time taken.
// loaderBytes: the loader's part of the output (0 for a .RED file).
void PrintSummary(const std::string& out, const std::vector<PackedMember>& packed,
                  uint64_t outBytes, uint64_t loaderBytes,
                  std::chrono::steady_clock::time_point started, bool quiet) {
  if (quiet) return;
  uint64_t in = 0;
  for (const PackedMember& m : packed) in += m.expandedSize;
  const uint64_t library = outBytes - loaderBytes;
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::string sizes = Thousands(outBytes) + " bytes out (";
  if (loaderBytes != 0) {
    sizes += "the loader " + Thousands(loaderBytes) + ", the library " + Thousands(library) + ", " +
             Percent(library, in) + " of the members' bytes)";
  } else {
    sizes += Percent(library, in) + ")";
  }
  std::fprintf(stderr, "redtool: wrote %s: %zu member%s, %s bytes in, %s in %.1f s\n",
               ShownText(out).c_str(), packed.size(), packed.size() == 1 ? "" : "s",
               Thousands(in).c_str(), sizes.c_str(), seconds);
}

// The run's outputs, each refused at once when its name holds anything but a
// regular file: the library or installer, and the --mapping record.
struct Outputs {
  Outputs(const PackOptions& options, mode_t mode) : out(options.out, mode) {
    if (options.mappingFile.empty()) return;
    mapping = std::make_unique<OutputFile>(options.mappingFile);
    if (mapping->SamePlace(out)) {
      throw RedtoolError(ShownText(options.mappingFile) + ": --mapping names the output file itself", true);
    }
  }
  // Whether a file is one of the outputs, which are never packed.
  std::function<bool(const struct stat&)> IsOutput() const {
    return [this](const struct stat& st) { return out.Replaces(st) || (mapping && mapping->Replaces(st)); };
  }
  // Whether a file is an output as it is being written, under a temporary
  // name where the system makes no file without one: no folder packs it.
  std::function<bool(const struct stat&)> BeingWritten() const {
    return [this](const struct stat& st) {
      return out.IsBeingWritten(st) || (mapping && mapping->IsBeingWritten(st));
    };
  }
  OutputFile out;
  std::unique_ptr<OutputFile> mapping;
};

// "PATH<tab>NAME" for every member, in library order, each path written so
// that the line stays one line: a backslash, tab, line feed or carriage
// return in it is written \\, \t, \n or \r.
std::string MappingText(const std::vector<MemberSource>& sources) {
  // With tabs in the path escaped, the first real tab in a line is the one between path and name.
  // Escaping the backslash as well keeps a path that holds a backslash and a "t" apart from one
  // that holds a tab.
  std::string text;
  for (const MemberSource& s : sources) {
    for (char c : s.path) {
      switch (c) {
        case '\\': text += "\\\\"; break;
        case '\t': text += "\\t"; break;
        case '\n': text += "\\n"; break;
        case '\r': text += "\\r"; break;
        default: text += c;
      }
    }
    text += "\t" + ShownName(s.name) + "\n";
  }
  return text;
}

void PrintMappings(const MemberPlan& plan, bool quiet) {
  for (size_t i = 0; i < plan.sources.size() && !quiet; i++) {
    if (plan.mapped[i]) {
      std::printf("mapped %s -> %s\n", ShownText(plan.sources[i].path).c_str(),
                  ShownName(plan.sources[i].name).c_str());
    }
  }
}

// The library or installer in place, then the record of its members.
void Commit(Outputs& outputs, const MemberPlan& plan) {
  // The library goes first: if its commit throws, the record is not written and its pending file
  // is dropped.
  outputs.out.Commit();
  if (!outputs.mapping) return;
  const std::string text = MappingText(plan.sources);
  outputs.mapping->Write(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  outputs.mapping->Commit();
}

// packed[i] must describe sources[i]. A date taken from a file gets a warning of its own, while
// those from the epoch are only counted for one warning at the end; epoch must hold a value
// whenever a member has dateFromEpoch set.
void WarnOfClampedDates(const std::vector<MemberSource>& sources,
                        const std::vector<PackedMember>& packed,
                        const std::optional<std::time_t>& epoch) {
  size_t byEpoch = 0;
  for (size_t i = 0; i < packed.size() && i < sources.size(); i++) {
    if (!packed[i].dateClamped) continue;
    DosTimeParts t = SplitDosDateTime(packed[i].dateTime);
    if (packed[i].dateFromEpoch) {
      byEpoch++;
      continue;
    }
    std::fprintf(stderr,
                 "redtool: warning: %s: its time lies outside the dates MS-DOS can hold (1980 to "
                 "2107); member \"%s\" is dated %04u-%02u-%02u %02u:%02u:%02u\n",
                 ShownText(sources[i].path).c_str(), ShownName(packed[i].name).c_str(), t.year, t.month,
                 t.day, t.hour, t.minute, t.second);
  }
  if (byEpoch == 0) return;
  // The variable's time, not the files', is what lay outside: said once.
  DosTimeParts t = SplitDosDateTime(MemberDate(*epoch, epoch).packed);
  std::fprintf(stderr,
               "redtool: warning: SOURCE_DATE_EPOCH=%lld lies outside the dates MS-DOS can hold "
               "(1980 to 2107); the %zu member%s it dates %s dated %04u-%02u-%02u %02u:%02u:%02u\n",
               static_cast<long long>(*epoch), byEpoch, byEpoch == 1 ? "" : "s",
               byEpoch == 1 ? "is" : "are", t.year, t.month, t.day, t.hour, t.minute, t.second);
}

// "/redtool" gives an empty string, which still names the root once the caller adds "/TARVEX.EXE".
std::string Directory(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

// stat follows links, so a symbolic link to a loader counts, but a folder of that name does not.
bool IsRegularFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The loader that belongs to this redtool: TARVEX.EXE beside its executable
// (a build tree), else where the install step puts it (PREFIX/share/tarvex
// beside PREFIX/bin/redtool). Empty, with a fault, when there is none.
std::string DefaultLoader(FaultList* faults) {
  const std::string self = OwnProgramPath();
  std::vector<std::string> places;
  if (!self.empty()) {
    const std::string bin = Directory(self);
    places = {bin + "/TARVEX.EXE", bin + "/" + TARVEX_LOADER_DIR + "/TARVEX.EXE"};
  }
  std::string looked;
  for (const std::string& place : places) {
    if (IsRegularFile(place)) return place;
    looked += (looked.empty() ? "" : " and ") + place;
  }
  faults->Add(FaultKind::kUnreadable, "no loader found (looked for " +
                                          (looked.empty() ? "redtool's own folder" : looked) +
                                          "); name one with --loader TARVEX.EXE");
  return "";
}

}  // namespace

void CreateLibrary(const PackOptions& options) {
  const auto started = std::chrono::steady_clock::now();
  ReadNamesInCodePage(options.codePage);  // for the names in messages
  const std::optional<std::time_t> epoch = SourceDateEpoch();
  Outputs outputs(options, 0666);
  FaultList faults;
  MemberPlan plan = PlanMembers({}, options.inputs, options.mapLongNames, options.codePage,
                                &faults, outputs.BeingWritten());
  std::vector<SeenSource> seen;
  LookAtSources(plan.sources, outputs.IsOutput(), &seen, &faults);
  faults.Settle(false);
  PrintMappings(plan, options.quiet);
  ProgressBar bar("packing " + ShownText(options.out), 0, options.quiet);
  std::vector<PackedMember> packed =
      WriteLibrary(outputs.out, plan.sources, seen, options.method, BarFor(bar, plan.sources, seen), epoch);
  const uint64_t outBytes = outputs.out.Position();
  Commit(outputs, plan);
  WarnOfClampedDates(plan.sources, packed, epoch);
  PrintSummary(options.out, packed, outBytes, 0, started, options.quiet);
}

void CreateInstaller(const InstallerOptions& options) {
  const auto started = std::chrono::steady_clock::now();
  ReadNamesInCodePage(options.pack.codePage);  // for the names in messages
  const std::optional<std::time_t> epoch = SourceDateEpoch();
  Outputs outputs(options.pack, 0755);  // an installer is a program: executable
  FaultList faults;
  const std::string loaderPath = options.loader.empty() ? DefaultLoader(&faults) : options.loader;
  std::optional<LoaderImage> loader;
  if (!loaderPath.empty()) {
    loader = ReadLoader(loaderPath, options.pack.writeCount, outputs.IsOutput(), &faults);
  }
  std::vector<MemberSource> leading;
  if (!options.engine.empty()) leading.push_back({options.engine, kEngineMemberName});
  if (!options.splash.empty()) leading.push_back({options.splash, kSplashMemberName});
  MemberPlan plan = PlanMembers(leading, options.pack.inputs, options.pack.mapLongNames,
                                options.pack.codePage, &faults, outputs.BeingWritten());
  std::vector<SeenSource> seen;
  LookAtSources(plan.sources, outputs.IsOutput(), &seen, &faults);
  faults.Add(FaultKind::kForcible, LoaderRoleFaults(plan.sources));
  const InstallerResources resources = ReadResourceOptions(options.resources, &faults);
  faults.Settle(options.force);
  if (loader->signed_) {
    std::fprintf(stderr,
                 "redtool: warning: %s: the loader is signed; its signature would not cover the "
                 "library after it, so the installer takes the loader without it (sign the "
                 "finished installer)\n",
                 ShownText(loader->path).c_str());
  }
  for (const std::string& warning : LoaderRoleWarnings(plan.sources))
    std::fprintf(stderr, "redtool: warning: %s\n", warning.c_str());
  PrintMappings(plan, options.pack.quiet);
  ProgressBar bar("packing " + ShownText(options.pack.out), 0, options.pack.quiet);
  if (resources.Any()) *loader = WithInstallerResources(*loader, resources, options.pack.writeCount);
  std::vector<PackedMember> packed =
      WriteInstaller(outputs.out, *loader, plan.sources, seen, options.pack.method,
                     options.pack.writeCount, BarFor(bar, plan.sources, seen), epoch);
  const uint64_t outBytes = outputs.out.Position();
  Commit(outputs, plan);
  WarnOfClampedDates(plan.sources, packed, epoch);
  PrintSummary(options.pack.out, packed, outBytes, loader->imageBytes, started, options.pack.quiet);
}
