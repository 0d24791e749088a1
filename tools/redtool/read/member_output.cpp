#include "redtool/read/member_output.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>

#include "redtool/interrupt_cleanup.h"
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

std::string TempSuffix() {
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  thread_local std::mt19937 rng{std::random_device{}()};
  std::string s(6, ' ');
  for (char& c : s) c = kLetters[rng() % (sizeof kLetters - 1)];
  return s;
}

std::string Errno(int err) { return std::strerror(err); }

// Renames without replacing: the name must still be absent. File systems
// without an atomic form get a link and an unlink, which is as safe.
int RenameNoReplace(int dirFd, const char* from, const char* to) {
  if (renameat2(dirFd, from, dirFd, to, RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return -1;
  if (linkat(dirFd, from, dirFd, to, 0) != 0) return -1;
  unlinkat(dirFd, from, 0);
  return 0;
}

}  // namespace

std::string PathIn(const std::string& dir, const std::string& name) {
  if (dir == ".") return name;
  return dir.back() == '/' ? dir + name : dir + "/" + name;
}

MemberOutput::MemberOutput(int dirFd, const std::string& dirPath, const std::string& name)
    : dirFd_(dirFd), name_(name), path_(PathIn(dirPath, name)) {
  FileMode();
  for (int attempt = 0; attempt < 100; attempt++) {
    tempName_ = "." + name + "." + TempSuffix();
    // Named for the signal handler before it exists, so that no moment is
    // left in which the file is there and the handler does not know it.
    cleanupSlot_ = AddInterruptCleanup(dirFd_, tempName_);
    if (cleanupSlot_ < 0) throw RedtoolError(path_ + ": too many files open for writing at once");
    fd_ = openat(dirFd_, tempName_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                 0600);
    if (fd_ >= 0) return;
    int err = errno;
    RemoveInterruptCleanup(cleanupSlot_);
    cleanupSlot_ = -1;
    if (err != EEXIST) {
      throw RedtoolError(PathIn(dirPath, tempName_) + ": cannot create a temporary file for " +
                      path_ + ": " + Errno(err));
    }
  }
  throw RedtoolError(path_ + ": cannot create a temporary file beside it: every name tried exists");
}

MemberOutput::~MemberOutput() {
  if (!committed_) Discard();
}

void MemberOutput::Discard() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  if (cleanupSlot_ >= 0) {
    unlinkat(dirFd_, tempName_.c_str(), 0);
    RemoveInterruptCleanup(cleanupSlot_);
    cleanupSlot_ = -1;
  }
}

void MemberOutput::Seal(std::time_t when) {
  if (fd_ < 0) return;
  auto fail = [&](const std::string& fault) {
    Discard();
    throw RedtoolError(path_ + ": " + fault);
  };
  if (fchmod(fd_, FileMode()) != 0) fail("cannot set the file's mode: " + Errno(errno));
  if (when != static_cast<std::time_t>(-1)) {
    struct timespec times[2] = {{when, 0}, {when, 0}};
    futimens(fd_, times);  // a date that cannot be set leaves the bytes good
  }
  int closed = close(fd_);
  fd_ = -1;
  if (closed != 0) fail("cannot write: " + Errno(errno));
}

void MemberOutput::Commit(bool replace, std::time_t when) {
  auto fail = [&](const std::string& fault) {
    Discard();
    throw RedtoolError(path_ + ": " + fault);
  };
  Seal(when);
  const int renamed = replace ? renameat(dirFd_, tempName_.c_str(), dirFd_, name_.c_str())
                              : RenameNoReplace(dirFd_, tempName_.c_str(), name_.c_str());
  if (renamed != 0) {
    int err = errno;
    if (err == EEXIST) fail("appeared while the member was written; it was left as it was");
    if (err == EISDIR || err == ENOTEMPTY) fail("is a folder; a member cannot replace it");
    fail("cannot put the member in place: " + Errno(err));
  }
  RemoveInterruptCleanup(cleanupSlot_);
  cleanupSlot_ = -1;
  committed_ = true;
}
