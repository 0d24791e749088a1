#include "redtool/read/library_check.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "library/dos_time.h"
#include "redtool/ansi_names.h"
#include "redtool/progress.h"
#include "redtool/read/library_audit.h"
#include "redtool/read/parallel_decode.h"
#include "redtool/read/resource_report.h"

namespace {

// /dev/null for the decoded bytes, closed however the check ends.
struct Sink {
  Sink() : fd(open("/dev/null", O_WRONLY | O_CLOEXEC)) {
    if (fd < 0) throw RedtoolError(std::string("/dev/null: cannot open: ") + std::strerror(errno));
  }
  ~Sink() { close(fd); }
  int fd;
};

// At most this many members without a valid date are named; the rest are counted.
constexpr uint32_t kMostNamedUndated = 10;

// The warning of a member whose record carries no valid MS-DOS date and
// time: the loader does not mind, but any date shown or set for it is made up.
std::string Undated(const LibraryReader& reader, const LibraryMember& m) {
  char raw[16];
  std::snprintf(raw, sizeof raw, "0x%08X", m.header.dateTime);
  return reader.Place(m) + ": the record carries no valid MS-DOS date and time (" + raw +
         "); extract leaves the file the time it is written";
}

}  // namespace

LibraryCheck CheckLibrary(LibraryReader& reader, unsigned workers, ProgressBar* bar,
                          const std::function<void(const LibraryMember&)>& memberGood) {
  LibraryCheck check;
  // The bytes in front come first: a damaged first record makes the loader
  // find the library further on, and that is the fault to name.
  check.faults = AuditFront(reader);
  if (!check.Good()) return check;
  uint64_t total = 0, membersEnd = reader.LibraryStart();
  uint32_t undated = 0;
  CodePageGuess guess;
  try {
    MemberWalk walk = reader.Walk();
    while (std::optional<LibraryMember> m = reader.Next(walk)) {
      total += m->header.storedSize;
      membersEnd = m->recordAt + kMemberRecordSize + m->header.storedSize;
      check.members++;
      guess.See(m->header.name);
      if (!IsValidDosDateTime(m->header.dateTime) && undated++ < kMostNamedUndated) {
        check.warnings.push_back(Undated(reader, *m));
      }
    }
    if (undated > kMostNamedUndated) {
      check.warnings.push_back(reader.Path() + ": " + std::to_string(undated - kMostNamedUndated) +
                               " more members carry no valid MS-DOS date");
    }
    check.codePageHint = guess.Hint();
    if (bar) bar->SetTotal(total);
    Sink sink;
    walk = reader.Walk();
    DecodeInOrder(
        reader, [&] { return reader.Next(walk); }, workers,
        [&](const LibraryMember& m, LibraryReader& r, ProgressBar* b, uint64_t done) -> MemberProduct {
          if (b) b->SetItem(ShownName(m.header.name));
          r.Expand(m, sink.fd, "/dev/null", b, done);
          return nullptr;
        },
        [&](const LibraryMember& m, MemberProduct, std::exception_ptr fault) {
          if (fault) std::rethrow_exception(fault);
          if (memberGood) memberGood(m);
        },
        bar);
  } catch (const RedtoolError& e) {
    check.faults.push_back(e.what());
    return check;
  }
  for (const std::string& f : AuditEnd(reader, check.members, membersEnd)) check.faults.push_back(f);
  AuditNames(reader, [&](const std::string& f) { check.faults.push_back(f); });
  check.signature = CheckSignature(reader);
  for (const std::string& w : SignatureWarnings(check.signature))
    check.warnings.push_back(reader.Path() + ": " + w);
  for (const std::string& f : SignatureFindings(check.signature, reader.Path()))
    check.faults.push_back(f);
  for (const std::string& f : ReadResourceReport(reader).faults) check.faults.push_back(f);
  return check;
}
