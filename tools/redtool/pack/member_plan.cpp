#include "redtool/pack/member_plan.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <set>

#include "redtool/ansi_names.h"
#include "redtool/member_name.h"
#include "redtool/redtool_error.h"

namespace {

// A member as the command line gave it, before its name is settled.
struct Entry {
  MemberSource source;
  bool nameGiven;  // PATH=NAME: the name is used as given, never mapped
};

struct Planner {
  std::vector<Entry> entries;
  std::vector<std::string> faults;

  void AddFolder(const std::string& folder) {
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) {
      throw RedtoolError(folder + ": cannot list the folder: " + std::strerror(errno));
    }
    std::vector<std::string> names;
    while (dirent* e = readdir(dir)) {
      if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) {
        names.push_back(e->d_name);
      }
    }
    closedir(dir);
    std::sort(names.begin(), names.end());
    const std::string prefix = folder.back() == '/' ? folder : folder + "/";
    for (const std::string& name : names) {
      struct stat st;
      const std::string path = prefix + name;
      if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        faults.push_back(path + ": a folder inside a folder is refused: every member is extracted "
                         "into the one TEMP folder");
        continue;
      }
      entries.push_back({{path, name}, false});
    }
  }

  void Add(const std::string& input, bool fromList) {
    if (!input.empty() && input[0] == '@' && !fromList) {
      AddList(input.substr(1));
      return;
    }
    MemberSource source = ParseMemberSource(input);
    const bool nameGiven = input.rfind('=') != std::string::npos;
    // A folder given a name is refused as any other input that is not a
    // regular file, when it is opened.
    struct stat st;
    if (!nameGiven && stat(source.path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      AddFolder(source.path);
      return;
    }
    entries.push_back({source, nameGiven});
  }

  void AddList(const std::string& listPath) {
    std::ifstream in(listPath);
    if (!in) throw RedtoolError(listPath + ": cannot open the list file: " + std::strerror(errno));
    std::string line;
    while (std::getline(in, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.find_first_not_of(" \t") == std::string::npos) continue;
      Add(line, true);
    }
    if (in.bad()) throw RedtoolError(listPath + ": cannot read the list file: " + std::strerror(errno));
  }
};

}  // namespace

MemberPlan PlanMembers(const std::vector<MemberSource>& leading,
                       const std::vector<std::string>& inputs, bool mapLongNames) {
  Planner planner;
  for (const MemberSource& s : leading) planner.entries.push_back({s, true});
  for (const std::string& input : inputs) planner.Add(input, false);

  MemberPlan plan;
  std::vector<bool> toMap;
  std::set<std::string> taken;  // folded names already in the library
  for (Entry& e : planner.entries) {
    std::optional<std::string> ansi = LocaleToAnsi(e.source.name);
    if (!ansi) {
      planner.faults.push_back(e.source.path + ": member name \"" + e.source.name +
                               "\" refused: it has characters that Windows-1252 cannot hold "
                               "(or is not text of this locale)");
      continue;
    }
    e.source.name = *ansi;
    const bool mapped = !e.nameGiven && mapLongNames && MemberNameFault(e.source.name).empty() &&
                        !ShortNameFault(e.source.name).empty();
    if (!mapped) taken.insert(FoldCase(e.source.name));
    plan.sources.push_back(e.source);
    toMap.push_back(mapped);
  }
  // Short names are made once every name given or already short is known, so
  // that none of them is taken by a mapping.
  for (size_t i = 0; i < plan.sources.size(); i++) {
    if (!toMap[i]) continue;
    MemberSource& s = plan.sources[i];
    std::string shortName =
        MapToShortName(s.name, [&taken](const std::string& n) { return taken.count(FoldCase(n)) > 0; });
    if (shortName.empty()) {
      planner.faults.push_back(s.path + ": member name \"" + AnsiToLocale(s.name) +
                               "\" refused: no short name can be made of it");
      continue;
    }
    taken.insert(FoldCase(shortName));
    plan.mappings.push_back(s.path + " -> " + AnsiToLocale(shortName));
    s.name = shortName;
  }
  std::vector<std::string> faults = MemberNameFaults(plan.sources);
  faults.insert(faults.begin(), planner.faults.begin(), planner.faults.end());
  if (!faults.empty()) throw RedtoolError(JoinFaults(faults), true);
  return plan;
}
