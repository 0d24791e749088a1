#include "redtool/read/member_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "redtool/redtool_error.h"

namespace {

mode_t FileMode() {
  // The umask can only be read by setting it; read once, before any worker
  // thread could create a file meanwhile.
  static const mode_t mode = [] {
    mode_t mask = umask(0);
    umask(mask);
    return static_cast<mode_t>(0666 & ~mask);
  }();
  return mode;
}

}  // namespace

std::string PathIn(const std::string& dir, const std::string& name) {
  if (dir == ".") return name;
  return dir.back() == '/' ? dir + name : dir + "/" + name;
}

MemberOutput::MemberOutput(int dirFd, const std::string& dirPath, const std::string& name)
    : path_(PathIn(dirPath, name)), file_(dirFd, name, path_, FileMode()) {}

void MemberOutput::Fail(const std::string& fault) {
  file_.Discard();
  throw RedtoolError(path_ + ": " + fault);
}

void MemberOutput::Stamp(std::time_t when) {
  if (when == static_cast<std::time_t>(-1)) return;
  const struct timespec times[2] = {{when, 0}, {when, 0}};
  futimens(file_.Fd(), times);  // a date that cannot be set leaves the bytes good
}

void MemberOutput::Commit(bool replace) {
  // A temporary name is closed first, so that a write that only the close
  // reports keeps the file from its name; an unnamed file must stay open
  // until it has one.
  if (!file_.Unnamed()) {
    if (const int err = file_.Close()) Fail(std::string("cannot write: ") + std::strerror(err));
  }
  int err = file_.Place(PendingFile::Placing::kNew);
  if (err == EEXIST && replace) err = file_.Place(PendingFile::Placing::kReplace);
  if (err == EEXIST) Fail("appeared while the member was written; it was left as it was");
  if (err == EISDIR || err == ENOTEMPTY) Fail("is a folder; a member cannot replace it");
  if (err != 0) Fail(std::string("cannot put the member in place: ") + std::strerror(err));
  if (const int closed = file_.Close()) {
    throw RedtoolError(path_ + ": cannot write: " + std::strerror(closed) +
                       "; the file under that name may be incomplete");
  }
}
