// The order of an extraction: read every record; choose the members; refuse
// names that are no plain file names, a member that would land on the input
// file itself and (unless --overwrite or --keep says otherwise) names that are
// already taken, all before the first byte is written; make the folder; then
// write each member into a file that gets its name only when the member is
// whole and checked (member_output.h).
#include "redtool/read/extract_command.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

#include "diag/safe.h"
#include "redtool/read/library_reader.h"
#include "redtool/read/member_output.h"
#include "redtool/read/parallel_decode.h"
#include "library/dos_time.h"
#include "redtool/member_name.h"
#include "redtool/redtool_error.h"
#include "redtool/progress.h"

namespace {

struct Chosen {
  LibraryMember member;
  bool keepExisting = false;  // --keep and the name is taken: skipped
};

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

std::string Joined(const std::vector<std::string>& items) {
  std::string text;
  for (const std::string& item : items) text += (text.empty() ? "" : ", ") + item;
  return text;
}

// The member's own date and time, as MS-DOS kept it (local time). Not
// mktime: it looks at the zone file again on every call (a stat per member);
// localtime_r reads the zone once. The offset is taken at the time itself,
// found in two steps, as mktime finds it away from a change of offset.
std::time_t MemberTime(uint32_t dosDateTime) {
  DosTimeParts t = SplitDosDateTime(dosDateTime);
  std::tm when{};
  when.tm_year = static_cast<int>(t.year) - 1900;
  when.tm_mon = static_cast<int>(t.month) - 1;
  when.tm_mday = static_cast<int>(t.day);
  when.tm_hour = static_cast<int>(t.hour);
  when.tm_min = static_cast<int>(t.minute);
  when.tm_sec = static_cast<int>(t.second);
  const std::time_t asUniversal = timegm(&when);
  if (asUniversal == static_cast<std::time_t>(-1)) return asUniversal;
  std::time_t local = asUniversal;
  for (int step = 0; step < 2; step++) {
    std::tm parts{};
    if (localtime_r(&local, &parts) == nullptr) return static_cast<std::time_t>(-1);
    local = asUniversal - parts.tm_gmtoff;
  }
  return local;
}

// The members NAMEs ask for (all when there are none), in library order. A
// name met more than once, without regard to case, is taken from its last
// member, the one the loader leaves in place; the earlier ones are named.
std::vector<LibraryMember> Choose(const LibraryReader& reader,
                                  const std::vector<LibraryMember>& members,
                                  const std::vector<std::string>& names,
                                  std::vector<std::string>* missing) {
  std::vector<bool> asked(members.size(), names.empty());
  for (const std::string& name : names) {
    bool found = false;
    for (size_t i = 0; i < members.size(); i++) {
      if (EqualNoCase(members[i].header.name, name.c_str())) asked[i] = found = true;
    }
    if (!found) missing->push_back(Quoted(name));
  }
  std::vector<LibraryMember> chosen;
  for (size_t i = 0; i < members.size(); i++) {
    if (!asked[i]) continue;
    size_t later = i + 1;
    while (later < members.size() &&
           !EqualNoCase(members[later].header.name, members[i].header.name)) {
      later++;
    }
    if (later < members.size()) {
      std::fprintf(stderr, "redtool: %s: passed over: member %u of the same name comes later, "
                           "and that is the one the loader leaves in place\n",
                   reader.Place(members[i]).c_str(), members[later].index);
      continue;
    }
    chosen.push_back(members[i]);
  }
  return chosen;
}

// Makes the folder when it is missing: only its last part, as mkdir does.
void MakeFolder(const std::string& dir) {
  if (mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST) {
    throw RedtoolError(dir + ": cannot create the folder: " + std::strerror(errno));
  }
  struct stat st;
  if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) throw RedtoolError(dir + ": not a folder");
}

// Checks every chosen member's name against the folder before anything is
// written: the input file itself is never a destination, a folder is never
// replaced, and a taken name stops the run unless the policy says otherwise.
std::vector<Chosen> CheckDestination(const ExtractOptions& o, const LibraryReader& reader,
                                     const std::vector<LibraryMember>& members) {
  std::vector<Chosen> plan;
  std::vector<std::string> taken;
  for (const LibraryMember& m : members) {
    Chosen c{m};
    const std::string path = PathIn(o.dir, m.header.name);
    struct stat st;
    if (lstat(path.c_str(), &st) == 0) {
      if (reader.IsInput(st)) {
        throw RedtoolError(reader.Place(m) + ": refused, " + path +
                        " is the input file itself; nothing was extracted");
      }
      if (o.existing == ExistingFiles::kStop) taken.push_back(path);
      if (o.existing == ExistingFiles::kKeep) c.keepExisting = true;
      if (o.existing == ExistingFiles::kOverwrite && S_ISDIR(st.st_mode)) {
        throw RedtoolError(reader.Place(m) + ": refused, " + path +
                        " is a folder and a member cannot replace it; nothing was extracted");
      }
    } else if (errno != ENOENT && errno != ENOTDIR) {
      throw RedtoolError(path + ": cannot look at it: " + std::strerror(errno));
    }
    plan.push_back(c);
  }
  if (!taken.empty()) {
    throw RedtoolError(Joined(taken) + (taken.size() == 1 ? ": already exists" : ": already exist") +
                    "; nothing was extracted (--overwrite replaces existing files, --keep "
                    "leaves them and skips their members)");
  }
  return plan;
}

void WriteAll(int fd, const uint8_t* bytes, size_t n, const std::string& what) {
  while (n > 0) {
    ssize_t w = write(fd, bytes, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) throw OutputError(what + ": " + std::strerror(errno));
    bytes += w;
    n -= static_cast<size_t>(w);
  }
}

// A member for standard output decoded into a scratch file first, so that
// with --keep-going a damaged member adds no bytes to the stream.
void ExpandThroughScratch(LibraryReader& reader, const LibraryMember& m, ProgressBar* bar,
                          uint64_t done) {
  std::FILE* scratch = std::tmpfile();
  if (!scratch) throw OutputError(std::string("cannot create a scratch file: ") + std::strerror(errno));
  try {
    const int fd = fileno(scratch);
    reader.Expand(m, fd, "a scratch file", bar, done);
    std::vector<uint8_t> chunk(1 << 16);
    for (off_t at = 0;;) {
      ssize_t got = pread(fd, chunk.data(), chunk.size(), at);
      if (got < 0) throw OutputError(std::string("cannot read the scratch file: ") + std::strerror(errno));
      if (got == 0) break;
      WriteAll(STDOUT_FILENO, chunk.data(), static_cast<size_t>(got),
               reader.Place(m) + ": cannot write standard output");
      at += got;
    }
  } catch (...) {
    std::fclose(scratch);
    throw;
  }
  std::fclose(scratch);
}

class Extraction {
 public:
  explicit Extraction(const ExtractOptions& o) : o_(o) {}

  // One member's work, on any thread (parallel_decode.h): its bytes into a
  // file that has no name yet, which is the product; standard output (one
  // thread only) gets them at once.
  MemberProduct Work(const Chosen& c, LibraryReader& reader, int dirFd, ProgressBar* bar,
                     uint64_t done) const {
    const LibraryMember& m = c.member;
    if (o_.toStdout) {
      if (o_.keepGoing) ExpandThroughScratch(reader, m, bar, done);
      else reader.Expand(m, STDOUT_FILENO, "standard output", bar, done);
      return nullptr;
    }
    if (c.keepExisting) return nullptr;
    auto out = std::make_shared<MemberOutput>(dirFd, o_.dir, m.header.name);
    reader.Expand(m, out->Fd(), out->Path(), bar, done);
    out->Stamp(MemberTime(m.header.dateTime));
    return out;  // its name waits for the member's turn
  }

  // Its publication, in library order: the file given its name, or a
  // report of its damage with --keep-going.
  void Publish(const Chosen& c, const MemberProduct& product, std::exception_ptr fault) {
    const LibraryMember& m = c.member;
    try {
      if (fault) std::rethrow_exception(fault);
      if (o_.toStdout) return;
      const std::string path = PathIn(o_.dir, m.header.name);
      if (c.keepExisting) {
        if (o_.verbose) std::fprintf(stdout, "%s: kept, not replaced\n", path.c_str());
        return;
      }
      static_cast<MemberOutput*>(product.get())->Commit(o_.existing == ExistingFiles::kOverwrite);
      if (o_.verbose) std::fprintf(stdout, "%s\n", path.c_str());
    } catch (const OutputError&) {
      throw;  // the destination's fault: going on would only fail again
    } catch (const RedtoolError& e) {
      if (!o_.keepGoing) throw;
      Report(e.what());
    }
  }

  void Report(const std::string& fault) {
    std::fprintf(stderr, "redtool: %s\n", fault.c_str());
    damaged_++;
  }
  unsigned Damaged() const { return damaged_; }

 private:
  const ExtractOptions& o_;
  unsigned damaged_ = 0;
};

}  // namespace

int ExtractLibrary(const ExtractOptions& o) {
  LibraryReader reader(o.file);
  Extraction run(o);
  std::vector<std::string> faults;
  if (!o.keepGoing) {
    const std::string lost = reader.FrontDamage();
    if (!lost.empty()) {
      throw RedtoolError(lost + "; nothing was extracted (--keep-going extracts every member that "
                             "is whole)");
    }
  }
  std::vector<LibraryMember> members =
      o.keepGoing ? reader.ReadMembersSalvaging(&faults) : reader.ReadMembers();
  for (const std::string& fault : faults) run.Report(fault);

  std::vector<std::string> missing;
  std::vector<LibraryMember> chosen = Choose(reader, members, o.names, &missing);
  if (!missing.empty()) {
    const std::string fault = reader.Path() + ": no member named " + Joined(missing);
    if (!o.keepGoing) throw RedtoolError(fault + "; nothing was extracted");
    run.Report(fault);
  }
  for (const LibraryMember& m : chosen) {
    std::string fault = MemberNameFault(m.header.name);
    if (!fault.empty()) {
      throw RedtoolError(reader.Place(m) + ": refused, the name is no plain file name: " + fault +
                      "; nothing was extracted");
    }
  }

  std::vector<Chosen> plan;
  int dirFd = -1;
  if (o.toStdout) {
    for (const LibraryMember& m : chosen) plan.push_back({m});
  } else {
    plan = CheckDestination(o, reader, chosen);
    MakeFolder(o.dir);
    dirFd = open(o.dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0) throw RedtoolError(o.dir + ": cannot open the folder: " + std::strerror(errno));
  }

  uint64_t total = 0;
  for (const Chosen& c : plan) total += c.member.header.storedSize;
  ProgressBar bar("extracting " + reader.Path(), total);
  std::vector<LibraryMember> order;
  for (const Chosen& c : plan) order.push_back(c.member);
  // Standard output takes the bytes as they come: one member after the other.
  const unsigned workers = o.toStdout ? 1 : DecodeWorkers(o.jobs);
  try {
    DecodeInOrder(
        reader, order, workers,
        [&](size_t i, LibraryReader& r, ProgressBar* b, uint64_t done) {
          return run.Work(plan[i], r, dirFd, b, done);
        },
        [&](size_t i, MemberProduct product, std::exception_ptr fault) {
          run.Publish(plan[i], product, fault);
        },
        &bar);
  } catch (...) {
    if (dirFd >= 0) close(dirFd);
    throw;
  }
  if (dirFd >= 0) close(dirFd);
  if (run.Damaged() == 0) return 0;
  std::fprintf(stderr, "redtool: %s: %u damaged part%s reported; every whole member was extracted\n",
               reader.Path().c_str(), run.Damaged(), run.Damaged() == 1 ? "" : "s");
  return 1;
}
