// The order of an extraction: walk the records and choose the members; refuse
// NAMEs that match nothing, names that are no plain file names, a member that
// would land on the input file itself and (unless --overwrite or --keep says
// otherwise) names that are already taken, all before the first byte is
// written; make the folder; then write each member into a file that gets its
// name only when the member is whole and checked (member_output.h).
//
// The members are walked again for each of those steps rather than held: a
// library of millions of members costs the 32 bytes a member of the name
// index, and nothing else that grows with it.
#include "redtool/read/extract_command.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <unordered_set>
#include <vector>

#include "library/dos_time.h"
#include "redtool/ansi_names.h"
#include "redtool/member_name.h"
#include "redtool/progress.h"
#include "redtool/read/library_audit.h"
#include "redtool/read/library_reader.h"
#include "redtool/read/loader_run.h"
#include "redtool/read/member_output.h"
#include "redtool/read/member_selection.h"
#include "redtool/read/name_index.h"
#include "redtool/read/parallel_decode.h"
#include "redtool/redtool_error.h"
#include "redtool/shown_text.h"
#include "redtool/system_calls.h"

namespace {

// At most this many taken names are named in the message that stops a run.
constexpr size_t kMostNamedTaken = 100;

std::string Quoted(const std::string& text) { return "\"" + ShownText(text) + "\""; }

std::string QuotedList(const std::vector<std::string>& items) {
  std::string text;
  for (const std::string& item : items) text += (text.empty() ? "" : ", ") + Quoted(item);
  return text;
}

// The member's own date and time, as MS-DOS kept it, read as local time or
// as UTC; -1 when the record carries no moment that exists. Not mktime: it
// looks at the zone file again on every call (a stat per member);
// LocalOffset reads the zone once. The offset is taken at the time itself,
// found in two steps, as mktime finds it away from a change of offset.
std::time_t MemberTime(uint32_t dosDateTime, MemberTimes zone) {
  if (!IsValidDosDateTime(dosDateTime)) return static_cast<std::time_t>(-1);
  DosTimeParts t = SplitDosDateTime(dosDateTime);
  std::tm when{};
  when.tm_year = static_cast<int>(t.year) - 1900;
  when.tm_mon = static_cast<int>(t.month) - 1;
  when.tm_mday = static_cast<int>(t.day);
  when.tm_hour = static_cast<int>(t.hour);
  when.tm_min = static_cast<int>(t.minute);
  when.tm_sec = static_cast<int>(t.second);
  const std::time_t asUniversal = UniversalTime(when);
  if (asUniversal == static_cast<std::time_t>(-1) || zone == MemberTimes::kUtc) return asUniversal;
  std::time_t local = asUniversal;
  for (int step = 0; step < 2; step++) {
    const std::optional<long> offset = LocalOffset(local);
    if (!offset) return static_cast<std::time_t>(-1);
    local = asUniversal - *offset;
  }
  return local;
}

// Makes the folder and every missing folder above it, as mkdir -p does.
void MakeFolders(const std::string& dir) {
  for (size_t slash = dir.find('/', 1);; slash = dir.find('/', slash + 1)) {
    const std::string part = dir.substr(0, slash);
    if (!part.empty() && part.back() != '/' && mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) {
      throw RedtoolError(ShownText(dir) + ": cannot create the folder " + ShownText(part) + ": " +
                         std::strerror(errno));
    }
    if (slash == std::string::npos) break;
  }
  struct stat st;
  if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    throw RedtoolError(ShownText(dir) + ": not a folder");
  }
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

// What the destination folder holds, read once before the members are
// checked against it, so that a member whose name is free costs no failed
// lookup. A name is looked up (lstat) only where the folder may hold it: where
// an entry's name is the same without regard to ASCII case, or where a plain
// comparison could miss what the file system matches (a name or an entry
// with a byte beyond ASCII, which a folding file system may fold or
// normalise; a "~", which a FAT file system's short names use). A folder
// that does not exist holds nothing; one that cannot be read or searched has
// every name looked up, as the lookup then says why.
class FolderContents {
 public:
  explicit FolderContents(const std::string& dir) {
    std::optional<std::vector<std::string>> names = FolderNames(dir);
    if (!names) {
      lookUpAll_ = errno != ENOENT && errno != ENOTDIR;
      return;
    }
    if (!names->empty() && access(dir.c_str(), X_OK) != 0) {
      lookUpAll_ = true;
      return;
    }
    for (std::string& name : *names) {
      if (!Plain(name)) {
        lookUpAll_ = true;
        return;
      }
      folded_.insert(Folded(std::move(name)));
    }
  }
  // Whether a file named `name` may be there.
  bool MayHold(const std::string& name) const {
    return lookUpAll_ || !Plain(name) || folded_.count(Folded(name)) != 0;
  }

 private:
  static bool Plain(const std::string& name) {
    for (const char c : name) {
      if (static_cast<unsigned char>(c) >= 0x80 || c == '~') return false;
    }
    return true;
  }
  static std::string Folded(std::string name) {
    for (char& c : name) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return name;
  }

  bool lookUpAll_ = false;
  std::unordered_set<std::string> folded_;
};

// Where a member goes: its file's name in the folder (the member's name, or
// the one the loader gives it, as the locale shows it) and how it meets a
// file of that name.
struct Target {
  std::string fileName;
  bool escaped = false;  // the locale cannot hold the name: written with escapes
  bool replaces = false;  // an earlier member of this run wrote that file
};

// What a member's work made for its publication: its file, sealed; or
// nothing, when --keep leaves the file of its name.
struct Made {
  std::unique_ptr<MemberOutput> output;
  bool kept = false;
};

class Extraction {
 public:
  Extraction(const ExtractOptions& o, LibraryReader& reader)
      : o_(o), reader_(reader), shownDir_(ShownText(o.dir)) {}

  // The members the run writes, in library order, one at a time: chosen,
  // and not passed over. Each walk over the library gives the same ones.
  virtual std::optional<LibraryMember> Next(MemberWalk& walk) = 0;
  virtual MemberWalk Walk() = 0;
  virtual Target TargetOf(const LibraryMember& m) const = 0;
  // Tells of a member written under a name other than its own, if need be.
  virtual void TellRename(const LibraryMember&, const Target&) const {}
  virtual ~Extraction() = default;

  std::string PathOf(const Target& t) const { return PathIn(shownDir_, t.fileName); }

  // Every target checked against the folder before anything is written:
  // the input file itself is never a destination, a folder is never
  // replaced, and a taken name stops the run unless the policy says
  // otherwise. Returns the stored bytes to be decoded.
  uint64_t CheckDestination() {
    std::vector<std::string> taken;
    size_t moreTaken = 0;
    uint64_t total = 0;
    const std::optional<FolderContents> folder =
        o_.toStdout ? std::nullopt : std::optional<FolderContents>(o_.dir);
    MemberWalk walk = Walk();
    while (std::optional<LibraryMember> m = Next(walk)) {
      total += m->header.storedSize;
      if (o_.toStdout) continue;
      const Target t = TargetOf(*m);
      if (t.replaces) continue;  // the file this run wrote before
      if (!folder->MayHold(t.fileName)) continue;
      const std::string path = PathIn(o_.dir, t.fileName);
      struct stat st;
      if (lstat(path.c_str(), &st) == 0) {
        if (reader_.IsInput(st)) {
          throw RedtoolError(reader_.Place(*m) + ": refused, " + PathOf(t) +
                             " is the input file itself; nothing was extracted");
        }
        if (o_.existing == ExistingFiles::kStop) {
          if (taken.size() < kMostNamedTaken) taken.push_back(PathOf(t));
          else moreTaken++;
        }
        if (o_.existing == ExistingFiles::kOverwrite && S_ISDIR(st.st_mode)) {
          throw RedtoolError(reader_.Place(*m) + ": refused, " + PathOf(t) +
                             " is a folder and a member cannot replace it; nothing was extracted");
        }
      } else if (errno != ENOENT && errno != ENOTDIR) {
        throw RedtoolError(PathOf(t) + ": cannot look at it: " + std::strerror(errno));
      }
    }
    if (!taken.empty()) {
      std::string names;
      for (const std::string& path : taken) names += (names.empty() ? "" : ", ") + path;
      if (moreTaken) names += " and " + std::to_string(moreTaken) + " more";
      throw RedtoolError(names + (taken.size() == 1 ? ": already exists" : ": already exist") +
                         "; nothing was extracted (--overwrite replaces existing files, --keep "
                         "leaves them and skips their members)");
    }
    return total;
  }

  // One member's work, on any thread (parallel_decode.h): its bytes into a
  // file that has no name yet, which is the product; standard output (one
  // thread only) gets them at once.
  MemberProduct Work(const LibraryMember& m, LibraryReader& reader, int dirFd, ProgressBar* bar,
                     uint64_t done) const {
    if (bar) bar->SetItem(ShownName(m.header.name));
    if (o_.toStdout) {
      if (o_.keepGoing) ExpandThroughScratch(reader, m, bar, done);
      else reader.Expand(m, STDOUT_FILENO, "standard output", bar, done);
      return nullptr;
    }
    const Target t = TargetOf(m);
    auto made = std::make_shared<Made>();
    struct stat st;
    if (o_.existing == ExistingFiles::kKeep && !t.replaces &&
        fstatat(dirFd, t.fileName.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
      made->kept = true;
      return made;
    }
    made->output = std::make_unique<MemberOutput>(dirFd, shownDir_, t.fileName);
    // The member of an unknown storage code that --as-loader meets last: the
    // loader makes its file and stops, leaving it empty.
    const bool leftEmpty = o_.asLoader && m.header.storageCode != kStorageStored &&
                           m.header.storageCode != kStorageCompressed;
    if (!leftEmpty) reader.Expand(m, made->output->Fd(), PathOf(t), bar, done);
    made->output->Stamp(MemberTime(m.header.dateTime, o_.times));
    return made;  // its name waits for the member's turn
  }

  // Its publication, in library order: the file given its name, or a
  // report of its damage with --keep-going.
  void Publish(const LibraryMember& m, const MemberProduct& product, std::exception_ptr fault) {
    try {
      if (fault) std::rethrow_exception(fault);
      if (o_.toStdout) {
        written_++;
        if (o_.verbose) std::fprintf(stderr, "%s\n", ShownName(m.header.name).c_str());
        return;
      }
      const Target t = TargetOf(m);
      Made* made = static_cast<Made*>(product.get());
      if (made->kept) {
        if (o_.verbose) std::fprintf(stdout, "%s: kept, not replaced\n", PathOf(t).c_str());
        return;
      }
      made->output->Commit(o_.existing == ExistingFiles::kOverwrite || t.replaces);
      written_++;
      if (!IsValidDosDateTime(m.header.dateTime) && undated_++ == 0) firstUndated_ = reader_.Place(m);
      if (t.escaped) {
        std::fprintf(stderr,
                     "redtool: warning: %s: the name cannot be written as it is in the "
                     "locale's character set (%s); written as %s\n",
                     reader_.Place(m).c_str(), UserCharacterSet().c_str(), t.fileName.c_str());
      }
      TellRename(m, t);
      if (o_.verbose) std::fprintf(stdout, "%s\n", PathOf(t).c_str());
    } catch (const OutputError&) {
      throw;  // the destination's fault: going on would only fail again
    } catch (const RedtoolError& e) {
      if (!o_.keepGoing) throw;
      Report(e.what());
    }
  }

  // Once, after the run: the files whose member carries no date keep the
  // time the system gave them.
  void TellUndated() const {
    if (undated_ == 0) return;
    const std::string others =
        undated_ == 1 ? "" : " and " + std::to_string(undated_ - 1) + (undated_ == 2 ? " more member" : " more members");
    std::fprintf(stderr,
                 "redtool: warning: %s%s %s no valid MS-DOS date and time; %s the time %s written\n",
                 firstUndated_.c_str(), others.c_str(), undated_ == 1 ? "carries" : "carry",
                 undated_ == 1 ? "its file keeps" : "their files keep",
                 undated_ == 1 ? "it was" : "they were");
  }

  void Report(const std::string& fault) {
    std::fprintf(stderr, "redtool: %s\n", fault.c_str());
    damaged_++;
  }
  unsigned Damaged() const { return damaged_; }
  uint64_t Written() const { return written_; }

  // Checks the folder, makes it, and writes every member.
  void Run() {
    const uint64_t total = CheckDestination();
    int dirFd = -1;
    if (!o_.toStdout) {
      MakeFolders(o_.dir);
      dirFd = open(o_.dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (dirFd < 0) {
        throw RedtoolError(shownDir_ + ": cannot open the folder: " + std::strerror(errno));
      }
    }
    ProgressBar bar("extracting " + reader_.Path(), total, o_.quiet || o_.verbose);
    // Standard output takes the bytes as they come: one member after the other.
    const unsigned workers = o_.toStdout ? 1 : DecodeWorkers(o_.jobs);
    MemberWalk walk = Walk();
    try {
      DecodeInOrder(
          reader_, [&] { return Next(walk); }, workers,
          [&](const LibraryMember& m, LibraryReader& r, ProgressBar* b, uint64_t done) {
            return Work(m, r, dirFd, b, done);
          },
          [&](const LibraryMember& m, MemberProduct product, std::exception_ptr fault) {
            Publish(m, product, fault);
          },
          &bar);
    } catch (...) {
      if (dirFd >= 0) close(dirFd);
      TellUndated();
      throw;
    }
    if (dirFd >= 0) close(dirFd);
    TellUndated();
  }

 protected:
  Target Named(const std::string& name) const {
    Target t;
    t.fileName = ShownName(name, &t.escaped);
    return t;
  }

  const ExtractOptions& o_;
  LibraryReader& reader_;
  std::string shownDir_;
  unsigned damaged_ = 0;
  uint64_t written_ = 0;      // members given their names (and standard output's, told)
  uint64_t undated_ = 0;      // files written whose member carries no valid date
  std::string firstUndated_;  // the first of them, as Place names it
};

// The members NAMEs choose (all when there are none), each under its own
// name. A name met more than once, without regard to case, is taken from its
// last member, the one the loader leaves in place; the earlier ones are
// passed over, and named.
class ChosenMembers : public Extraction {
 public:
  ChosenMembers(const ExtractOptions& o, LibraryReader& reader)
      : Extraction(o, reader), selection_(o.names) {}

  // The first walk: what the NAMEs match, and the members' names checked.
  void Choose() {
    std::string nameFault;
    const FaultSink report = [this](const std::string& fault) { Report(fault); };
    MemberWalk walk = o_.keepGoing ? reader_.SalvagingWalk(report) : reader_.Walk();
    CodePageGuess guess;
    uint64_t seen = 0;  // the members walked, for a place beyond them
    while (std::optional<LibraryMember> m = o_.keepGoing ? reader_.NextSalvaging(walk, report)
                                                          : reader_.Next(walk)) {
      guess.See(m->header.name);
      seen++;
      if (!selection_.Chooses(ShownName(m->header.name), m->index)) continue;
      chosen_.Add(m->header.name, m->index);
      const std::string fault = MemberNameFault(m->header.name);
      if (nameFault.empty() && !fault.empty()) {
        nameFault = reader_.Place(*m) + ": refused, the name is no plain file name: " + fault +
                    "; nothing was extracted";
      }
    }
    TellCodePageHint(guess, o_.quiet);
    const std::vector<std::string> names = selection_.UnmatchedNames();
    const std::vector<std::string> patterns = selection_.UnmatchedPatterns();
    const std::vector<std::string> places = selection_.UnmatchedPlaces();
    if (!names.empty() || !patterns.empty() || !places.empty()) {
      std::string fault;
      if (!names.empty()) fault += "; no member named " + QuotedList(names);
      if (!patterns.empty()) fault += "; no member matches " + QuotedList(patterns);
      if (!places.empty()) {
        fault += "; no member at " + std::string(places.size() == 1 ? "place " : "places ") +
                 QuotedList(places) + " (the library holds " + std::to_string(seen) +
                 (seen == 1 ? " member)" : " members)");
      }
      throw NoMemberMatched(reader_.Path() + ":" + fault.substr(1) + "; nothing was extracted");
    }
    if (!nameFault.empty()) throw RedtoolError(nameFault);
    chosen_.Seal();
  }

  MemberWalk Walk() override { return o_.keepGoing ? reader_.SalvagingWalk(nullptr) : reader_.Walk(); }

  std::optional<LibraryMember> Next(MemberWalk& walk) override {
    for (;;) {
      std::optional<LibraryMember> m =
          o_.keepGoing ? reader_.NextSalvaging(walk, nullptr) : reader_.Next(walk);
      if (!m) return m;
      if (!selection_.Chooses(ShownName(m->header.name), m->index)) continue;
      if (o_.collisions == Collisions::kAsLoader) {
        if (auto later = chosen_.After(m->header.name, m->index)) {
          if (!o_.quiet && noted_ < m->index) {
            std::fprintf(stderr,
                         "redtool: %s: passed over: member %u of the same name comes later, and "
                         "that is the one the loader leaves in place (--collisions rename "
                         "extracts both, or name this one alone as #%u)\n",
                         reader_.Place(*m).c_str(), later->place, m->index);
            noted_ = m->index;
          }
          continue;
        }
      }
      return m;
    }
  }

  // With --collisions rename a member that a later one of its name follows
  // is written as NAME#PLACE.EXT, its place inserted before the extension
  // (A.TXT of place 3 as A#3.TXT); the last one keeps the name, as the
  // loader leaves it.
  Target TargetOf(const LibraryMember& m) const override {
    if (o_.collisions != Collisions::kRename || !chosen_.After(m.header.name, m.index)) {
      return Named(m.header.name);
    }
    const std::string name = m.header.name;
    const size_t dot = name.rfind('.');
    const std::string base = dot == std::string::npos ? name : name.substr(0, dot);
    const std::string extension = dot == std::string::npos ? "" : name.substr(dot);
    // A member of the library that holds that very name keeps it.
    std::string marked = base + "#" + std::to_string(m.index);
    while (chosen_.First(marked + extension)) marked += "#";
    return Named(marked + extension);
  }

  // Each renamed member, named as its file is given its name.
  void TellRename(const LibraryMember& m, const Target& t) const override {
    if (o_.quiet || o_.collisions != Collisions::kRename) return;
    const std::optional<NameIndex::Found> later = chosen_.After(m.header.name, m.index);
    if (!later) return;
    std::fprintf(stderr, "redtool: %s: written as %s: member %u of the same name comes later and keeps the name\n",
                 reader_.Place(m).c_str(), PathOf(t).c_str(), later->place);
  }

 private:
  MemberSelection selection_;
  NameIndex chosen_;
  uint32_t noted_ = 0;  // the last member whose passing over was told (each walk meets it)
};

// What the loader leaves in TEMP: every member its loop writes, under the
// name it gives it, up to where it stops; a later member of a name replaces
// the earlier one's file, as the loader's does.
class LoaderMembers : public Extraction {
 public:
  LoaderMembers(const ExtractOptions& o, LibraryReader& reader)
      : Extraction(o, reader), run_(reader) {}

  const LoaderRun& Plan() {
    if (!run_.Refused().empty()) throw RedtoolError(run_.Refused() + "; nothing was extracted");
    MemberWalk walk = Walk();
    while (std::optional<LibraryMember> m = Next(walk)) {
      const std::string name = *LoaderOutputName(*m);
      inTemp_.Add(m->header.name, m->index, name != m->header.name);
    }
    inTemp_.Seal();
    return run_;
  }

  MemberWalk Walk() override { return run_.Walk(); }

  std::optional<LibraryMember> Next(MemberWalk& walk) override {
    for (;;) {
      std::optional<LibraryMember> m = run_.Next(walk);
      if (!m || LoaderOutputName(*m)) return m;  // the member passed over is not written
    }
  }

  // A later member of a name opens the file the first one made, which keeps
  // the first one's name (Windows finds names without regard to case).
  Target TargetOf(const LibraryMember& m) const override {
    const std::string name = *LoaderOutputName(m);
    const bool asLauncher = name != m.header.name;
    const std::optional<NameIndex::Found> first = inTemp_.First(m.header.name, asLauncher);
    Target t = Named(first ? first->written : WindowsWrittenName(name));
    t.replaces = first && first->place != m.index;
    return t;
  }

 private:
  LoaderRun run_;
  NameIndex inTemp_;
};

// What a run stopped by damage says after the damage: what it wrote, and
// that --keep-going saves the rest when any other member is whole.
std::string KeepGoingHint(LibraryReader& reader, const LibraryDamage& damage, uint64_t written) {
  uint64_t whole = 0;  // records whole and data present, but for the damaged member
  MemberWalk walk = reader.SalvagingWalk(nullptr);
  while (std::optional<LibraryMember> m = reader.NextSalvaging(walk, nullptr)) {
    if (m->recordAt != damage.offset) whole++;
  }
  const std::string done =
      written == 0 ? "; nothing was extracted"
                   : "; the " + std::to_string(written) + " member" + (written == 1 ? "" : "s") +
                         " before it " + (written == 1 ? "was" : "were") + " extracted";
  if (whole <= written) return done;
  return done + " (--keep-going extracts " +
         (whole == 1 ? std::string("the 1 member that is whole)")
                     : "the " + std::to_string(whole) + " members that are whole)");
}

}  // namespace

int ExtractLibrary(const ExtractOptions& o) {
  ReadNamesInCodePage(o.codePage);
  LibraryReader reader(o.file);
  if (o.asLoader) {
    LoaderMembers run(o, reader);
    const LoaderRun& plan = run.Plan();
    run.Run();
    if (plan.End().empty()) return 0;
    throw RedtoolError(plan.End() + "; what it extracts before is written");
  }
  ChosenMembers run(o, reader);
  if (!o.keepGoing) {
    const std::string lost = reader.FrontDamage();
    if (!lost.empty()) {
      throw RedtoolError(lost + "; nothing was extracted (--keep-going extracts every member that "
                                "is whole)");
    }
  }
  try {
    run.Choose();
    run.Run();
  } catch (const LibraryDamage& e) {
    if (o.keepGoing) throw;
    throw RedtoolError(std::string(e.what()) + KeepGoingHint(reader, e, run.Written()));
  }
  if (run.Damaged() == 0) return 0;
  std::fprintf(stderr, "redtool: %s: %u damaged part%s reported; every whole member was extracted\n",
               reader.Path().c_str(), run.Damaged(), run.Damaged() == 1 ? "" : "s");
  return 1;
}
