#include "redtool/read/library_check.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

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

}  // namespace

LibraryCheck CheckLibrary(LibraryReader& reader, unsigned workers, ProgressBar* bar,
                          const std::function<void(const LibraryMember&)>& memberGood) {
  LibraryCheck check;
  // The bytes in front come first: a damaged first record makes the loader
  // find the library further on, and that is the fault to name.
  check.faults = AuditFront(reader);
  if (!check.Good()) return check;
  uint64_t total = 0, membersEnd = reader.LibraryStart();
  try {
    MemberWalk walk = reader.Walk();
    while (std::optional<LibraryMember> m = reader.Next(walk)) {
      total += m->header.storedSize;
      membersEnd = m->recordAt + kMemberRecordSize + m->header.storedSize;
      check.members++;
    }
    if (bar) bar->SetTotal(total);
    Sink sink;
    walk = reader.Walk();
    DecodeInOrder(
        reader, [&] { return reader.Next(walk); }, workers,
        [&](const LibraryMember& m, LibraryReader& r, ProgressBar* b, uint64_t done) -> MemberProduct {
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
