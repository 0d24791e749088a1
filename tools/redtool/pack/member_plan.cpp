#include "redtool/pack/member_plan.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>

#include "library/windows_names.h"
#include "redtool/ansi_names.h"
#include "redtool/member_name.h"
#include "redtool/shown_text.h"

namespace {

constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";

// A member as the command line gave it, before its name is settled.
struct Entry {
  MemberSource source;
  // Kept beside the source because PlanMembers needs it after the path and name have been parsed.
  bool nameGiven;  // PATH=NAME, or a leading member: the name is used as given, never mapped
};

struct Planner {
  FaultList& faults;
  const std::function<bool(const struct stat&)>& written;
  std::vector<Entry> entries;
  std::vector<std::string> empty;  // inputs that gave no member, in words

  void AddFolder(const std::string& folder) {
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) {
      faults.Add(FaultKind::kUnreadable, ShownText(folder) + ": cannot list the folder: " + std::strerror(errno));
      return;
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
    const size_t before = entries.size();
    for (const std::string& name : names) {
      struct stat st;
      const std::string path = prefix + name;
      const bool seen = stat(path.c_str(), &st) == 0;
      if (seen && written && written(st)) continue;
      if (seen && S_ISDIR(st.st_mode)) {
        faults.Add(FaultKind::kUsage, ShownText(path) + ": a folder inside a folder is refused: every member is "
                                      "extracted into the one TEMP folder");
        continue;
      }
      entries.push_back({{path, name}, false});
    }
    if (entries.size() == before) empty.push_back("the folder " + folder + " holds no files");
  }

  // An '@' is special only on the command line: inside a list it begins an ordinary path, so lists
  // cannot name further lists or loop. origin is empty for a command-line input and LIST:LINE for
  // a line of a list.
  void Add(const std::string& input, bool fromList, const std::string& origin) {
    if (!input.empty() && input[0] == '@' && !fromList) {
      AddList(input.substr(1));
      return;
    }
    MemberSource source = ParseMemberSource(input);
    source.origin = origin;
    const bool nameGiven = !source.entry.empty();
    if (nameGiven && source.path.empty()) {
      faults.Add(FaultKind::kUsage, OriginOf(source) + "\"" + ShownText(input) + "\" has nothing before its '=': "
                                    "PATH=NAME needs the file's path");
      return;
    }
    // A folder given a name is refused as any other input that is not a
    // regular file, when it is opened.
    struct stat st;
    // An input whose stat fails is not reported here but goes on as an entry.
    if (!nameGiven && stat(source.path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      AddFolder(source.path);
      return;
    }
    entries.push_back({source, nameGiven});
  }

  void AddList(const std::string& listPath) {
    // Read as a stream, so that a pipe serves too (@<(find ...)).
    const int fd = open(listPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      faults.Add(FaultKind::kUnreadable, ShownText(listPath) + ": cannot open the list file: " + std::strerror(errno));
      return;
    }
    std::string whole;
    char chunk[1 << 16];
    ssize_t n;
    // Ends with n at 0 at the end of the file, or below 0 on a read error; a read interrupted by a
    // signal is tried again.
    while ((n = read(fd, chunk, sizeof chunk)) != 0) {
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) break;
      whole.append(chunk, static_cast<size_t>(n));
    }
    // Saved before close, which may change errno.
    const int err = errno;
    close(fd);
    if (n < 0) {
      faults.Add(FaultKind::kUnreadable, ShownText(listPath) + ": cannot read the list file: " + std::strerror(err));
      return;
    }
    const size_t before = entries.size();
    for (const ListEntry& e : ListEntries(whole, listPath, &faults)) {
      Add(e.text, true, listPath + ":" + std::to_string(e.line));
    }
    if (entries.size() == before) empty.push_back("the list file " + listPath + " names no files");
  }
};

}  // namespace

// Cuts the bytes at each LF. The line number rises for skipped and refused lines too, so it
// matches what an editor shows.
std::vector<ListEntry> ListEntries(const std::string& bytes, const std::string& listPath,
                                   FaultList* faults) {
  std::vector<ListEntry> entries;
  size_t at = bytes.compare(0, 3, kByteOrderMark) == 0 ? 3 : 0;
  for (unsigned line = 1; at < bytes.size(); line++) {
    // The last line may lack its LF: find then gives npos and min turns it into the size. For
    // "a\nb" the ends are 1 and 3, and at goes to 2 and then 4, which stops the loop.
    const size_t end = std::min(bytes.find('\n', at), bytes.size());
    std::string entry = bytes.substr(at, end - at);
    at = end + 1;
    // Takes off one CR only; a further one stays in the entry.
    if (!entry.empty() && entry.back() == '\r') entry.pop_back();
    if (entry.find('\0') != std::string::npos) {
      faults->Add(FaultKind::kUsage, ShownText(listPath) + ":" + std::to_string(line) +
                                         ": the line holds a NUL byte, which no file name can hold");
      continue;
    }
    if (entry.find_first_not_of(" \t") == std::string::npos || entry[0] == '#') continue;
    entries.push_back({line, entry});
  }
  return entries;
}

MemberPlan PlanMembers(const std::vector<MemberSource>& leading,
                       const std::vector<std::string>& inputs, bool mapLongNames,
                       unsigned codePage, FaultList* faults,
                       const std::function<bool(const struct stat&)>& written) {
  Planner planner{*faults, written, {}, {}};
  for (const MemberSource& s : leading) planner.entries.push_back({s, true});
  for (const std::string& input : inputs) planner.Add(input, false, "");

  MemberPlan plan;
  ShortNames names;
  for (Entry& e : planner.entries) {
    std::string misfits;
    std::optional<std::string> ansi = LocaleToAnsi(e.source.name, codePage, &misfits);
    if (!ansi) {
      const std::string why =
          misfits.empty() ? "it is not text of this locale"
                          : "it has characters that " + CodePageName(codePage) + " cannot hold: " +
                                misfits + " (--codepage N packs names in another ANSI code page)";
      faults->Add(FaultKind::kUsage, OriginOf(e.source) + ShownText(e.source.path) + ": member name \"" +
                                         ShownText(e.source.name) + "\" refused: " + why);
      continue;
    }
    e.source.name = *ansi;
    const bool mapped = !e.nameGiven && mapLongNames && MemberNameFault(e.source.name).empty() &&
                        !ShortNameFault(e.source.name).empty();
    // A short name is cut and upper-cased byte by byte, which would split or
    // change the characters of a double-byte code page.
    if (mapped && IsDoubleByteCodePage(codePage) && !IsPlainAscii(e.source.name)) {
      faults->Add(FaultKind::kUsage, OriginOf(e.source) + ShownText(e.source.path) + ": member name \"" +
                                         ShownName(e.source.name) + "\" refused: it is no 8.3 name, and "
                                         "no short name can be made of it in " + CodePageName(codePage) +
                                         " without splitting its characters (give the member an 8.3 "
                                         "name with PATH=NAME)");
      continue;
    }
    if (!mapped) names.Take(e.source.name);
    plan.sources.push_back(e.source);
    plan.mapped.push_back(mapped);
  }
  // Short names are made once every name given or already short is known, so
  // that none of them is taken by a mapping.
  for (size_t i = 0; i < plan.sources.size(); i++) {
    if (!plan.mapped[i]) continue;
    MemberSource& s = plan.sources[i];
    std::string shortName = names.Map(s.name);
    if (shortName.empty()) {
      faults->Add(FaultKind::kUsage, OriginOf(s) + ShownText(s.path) + ": member name \"" + ShownName(s.name) +
                                         "\" refused: no short name can be made of it");
      plan.mapped[i] = false;
      continue;
    }
    s.name = shortName;
  }
  faults->Add(FaultKind::kUsage, MemberNameFaults(plan.sources));
  if (plan.sources.empty() && faults->Empty()) {
    std::string why;
    for (const std::string& e : planner.empty) why += (why.empty() ? ": " : "; ") + e;
    faults->Add(FaultKind::kUsage, "nothing to pack" + why);
  }
  return plan;
}

std::vector<std::string> MemberNameFaults(const std::vector<MemberSource>& sources) {
  std::vector<std::string> faults;
  std::map<std::string, size_t> seen;
  for (size_t i = 0; i < sources.size(); i++) {
    const MemberSource& s = sources[i];
    std::string fault = MemberNameFault(s.name);
    if (fault.empty()) fault = ShortNameFault(s.name);
    if (!fault.empty()) {
      faults.push_back(OriginOf(s) + ShownText(s.path) + ": member name \"" + ShownName(s.name) + "\" refused: " +
                       fault + " (give the member an 8.3 name with PATH=NAME)");
      continue;
    }
    char key[kFileKeyBytes];
    WindowsFileKey(s.name.c_str(), kDefaultCodePage, key);
    auto [at, fresh] = seen.emplace(key, i);
    if (!fresh) {
      faults.push_back(OriginOf(s) + ShownText(s.path) + ": member name \"" + ShownName(s.name) +
                       "\" is already used by " + ShownText(sources[at->second].path) +
                       " (Windows takes both for one file: it compares names without regard to case)");
    }
  }
  return faults;
}
