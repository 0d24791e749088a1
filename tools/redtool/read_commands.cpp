/*
 * Lists, tests and extracts the members of a library, one member at a time. Each command reads the
 * whole list of members into memory first, then works from it, so the totals are known before the
 * first member is expanded. Testing and extracting share the same expansion and differ in where
 * the bytes go: to /dev/null or to a new file. Extraction refuses unsupported options, then checks
 * every name, and only then touches the disk.
 */
#include "read_commands.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "library_reader.h"
#include "pack/member_name.h"
#include "pack/member_record.h"
#include "pack/pack_error.h"
#include "progress.h"

namespace {

std::string MethodName(uint16_t code) {
  switch (code) {
    case kStorageStored: return "stored";
    case kStorageCompressed: return "lh5";
    case kStorageMarkedForDeletion: return "deleted";
    default: return "code " + std::to_string(code);
  }
}

// 600 stored of 1500 expanded gives "40.0%". An empty member gives "-", as there is nothing to
// divide by.
std::string Ratio(uint64_t stored, uint64_t expanded) {
  if (expanded == 0) return "-";
  char text[16];
  std::snprintf(text, sizeof text, "%.1f%%", 100.0 * static_cast<double>(stored) / static_cast<double>(expanded));
  return text;
}

// Also the full length of the progress bar, so progress is counted in stored bytes, not expanded
// ones. The sum is 64 bits wide because the sizes together can exceed 32 bits.
uint64_t TotalStored(const std::vector<LibraryMember>& members) {
  uint64_t total = 0;
  for (const LibraryMember& m : members) total += m.header.storedSize;
  return total;
}

std::string Plural(size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// Makes dir and its missing parents.
void MakeFolders(const std::string& dir) {
  std::string path;
  size_t at = 0;
  while (at != std::string::npos) {
    // The search starts one past the last slash, which also steps over a leading one: "/tmp/x"
    // yields "/tmp" and then "/tmp/x". Without a further slash, substr takes the whole string and
    // the loop ends.
    size_t slash = dir.find('/', at + 1);
    path = dir.substr(0, slash);
    at = slash;
    if (path.empty()) continue;
    // An existing entry passes here whether it is a folder or not; the check after the loop sorts
    // that out for the last part. The mode is narrowed by the umask.
    if (mkdir(path.c_str(), 0777) != 0 && errno != EEXIST) {
      throw PackError(dir + ": cannot create the folder: " + std::strerror(errno));
    }
  }
  struct stat st;
  // Catches a plain file in the folder's place, and an empty dir, for which the loop makes
  // nothing.
  if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    throw PackError(dir + ": not a folder");
  }
}

}  // namespace

void ListLibrary(const ListOptions& options, std::FILE* out) {
  if (options.json) throw PackError("list --json is not implemented yet", true);
  LibraryReader reader(options.file);
  // Read in full before the headings are printed, so a throw from here leaves no partial table in
  // the output.
  std::vector<LibraryMember> members = reader.ReadMembers();
  std::fprintf(out, "%-12s  %10s  %10s  %6s  %-7s  %-10s  %s\n", "Name", "Expanded", "Stored",
               "Ratio", "Method", "Date", "Time");
  std::fprintf(out, "%-12s  %10s  %10s  %6s  %-7s  %-10s  %s\n", "------------", "----------",
               "----------", "------", "-------", "----------", "--------");
  uint64_t expanded = 0;
  for (const LibraryMember& m : members) {
    const MemberHeader& h = m.header;
    DosTimeParts t = SplitDosDateTime(h.dateTime);
    // The widths repeat those of the headings above and have to change with them.
    std::fprintf(out, "%-12s  %10u  %10u  %6s  %-7s  %04u-%02u-%02u  %02u:%02u:%02u\n", h.name,
                 h.expandedSize, h.storedSize, Ratio(h.storedSize, h.expandedSize).c_str(),
                 MethodName(h.storageCode).c_str(), t.year, t.month, t.day, t.hour, t.minute,
                 t.second);
    expanded += h.expandedSize;
  }
  std::fprintf(out, "%-12s  %10s  %10s  %6s\n", "------------", "----------", "----------",
               "------");
  uint64_t stored = TotalStored(members);
  std::fprintf(out, "%-12s  %10llu  %10llu  %6s\n", Plural(members.size(), "member", "members").c_str(),
               static_cast<unsigned long long>(expanded), static_cast<unsigned long long>(stored),
               Ratio(stored, expanded).c_str());
}

void TestLibrary(const std::string& file, std::FILE* out) {
  LibraryReader reader(file);
  std::vector<LibraryMember> members = reader.ReadMembers();
  // Expansion needs a descriptor to write to; this one discards the bytes, so members are decoded
  // in full without leaving anything on disk.
  int sink = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (sink < 0) throw PackError(std::string("/dev/null: cannot open: ") + std::strerror(errno));
  ProgressBar bar("testing " + file, TotalStored(members));
  uint64_t done = 0;
  try {
    for (const LibraryMember& m : members) {
      // Expand gets the stored bytes of the members before this one, so the bar goes on from
      // there: with stored sizes 300 and 200, the second starts at 300 and ends at 500.
      reader.Expand(m, sink, "/dev/null", &bar, done);
      done += m.header.storedSize;
      bar.Set(done);
    }
  } catch (...) {
    close(sink);
    throw;
  }
  close(sink);
  // A null out means the caller wants no result line; a fault would have been thrown before this
  // point.
  if (out) {
    std::fprintf(out, "%s: %s, all good\n", file.c_str(),
                 Plural(members.size(), "member", "members").c_str());
  }
}

void ExtractLibrary(const ExtractOptions& options) {
  // The first option found set ends the command before the library is opened, so an unsupported
  // request is never carried out in part.
  for (auto [given, name] : {std::pair{options.existing == ExistingFiles::kOverwrite, "--overwrite"},
                             {options.existing == ExistingFiles::kKeep, "--keep"},
                             {options.keepGoing, "--keep-going"},
                             {options.toStdout, "-O"},
                             {options.verbose, "-v"},
                             {options.jobs.has_value(), "-j"},
                             {!options.names.empty(), "extract NAME"}}) {
    if (given) throw PackError(std::string(name) + " is not implemented yet", true);
  }
  const std::string& file = options.file;
  const std::string& dir = options.dir;
  LibraryReader reader(file);
  std::vector<LibraryMember> members = reader.ReadMembers();
  // A loop of its own, ahead of MakeFolders: one refused name stops everything while the disk is
  // still untouched, as the message promises. Merged into the loop below, it would leave earlier
  // members behind.
  for (const LibraryMember& m : members) {
    std::string fault = MemberNameFault(m.header.name);
    if (!fault.empty()) {
      throw PackError(reader.Place(m) + ": refused, the name is no plain file name: " + fault +
                      "; nothing was extracted");
    }
  }
  MakeFolders(dir);
  ProgressBar bar("extracting " + file, TotalStored(members));
  uint64_t done = 0;
  for (const LibraryMember& m : members) {
    // Joining the name on as it stands relies on the check above having refused names that are not
    // plain file names.
    const std::string target = dir + "/" + m.header.name;
    // O_NOFOLLOW: a link planted in the folder cannot send the bytes elsewhere.
    int fd = open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
      throw PackError(reader.Place(m) + ": cannot create " + target + ": " + std::strerror(errno));
    }
    try {
      reader.Expand(m, fd, target, &bar, done);
    } catch (...) {
      close(fd);
      unlink(target.c_str());  // no half member is left behind
      throw;
    }
    // A write error may surface only at close, so the result decides whether the member counts as
    // written. errno is saved first because unlink may change it.
    if (close(fd) != 0) {
      int err = errno;
      unlink(target.c_str());
      throw PackError(reader.Place(m) + ": cannot write " + target + ": " + std::strerror(err));
    }
    // The member's own date and time, as MS-DOS kept it (local time).
    DosTimeParts t = SplitDosDateTime(m.header.dateTime);
    std::tm when{};
    // struct tm counts years from 1900 and months from 0: March 1994 becomes 94 and 2.
    when.tm_year = static_cast<int>(t.year) - 1900;
    when.tm_mon = static_cast<int>(t.month) - 1;
    when.tm_mday = static_cast<int>(t.day);
    when.tm_hour = static_cast<int>(t.hour);
    when.tm_min = static_cast<int>(t.minute);
    when.tm_sec = static_cast<int>(t.second);
    // Lets mktime work out whether summer time applied on that date; a fixed 0 would put summer
    // dates an hour off in zones that observe it.
    when.tm_isdst = -1;
    std::time_t seconds = std::mktime(&when);
    // A date that mktime cannot represent is skipped, and the file keeps the time at which it was
    // written.
    if (seconds != static_cast<std::time_t>(-1)) {
      struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
      // Done after close, since a later write would set the modification time again. Both access
      // and modification time are set.
      utimensat(AT_FDCWD, target.c_str(), times, AT_SYMLINK_NOFOLLOW);
    }
    done += m.header.storedSize;
    bar.Set(done);
  }
}
