#include "redtool/staged_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <random>

#include "redtool/interrupt_cleanup.h"
#include "redtool/redtool_error.h"

namespace {

std::string Errno(int err) { return std::strerror(err); }

// ".NAME.XXXXXX", with the name shortened so that the signal handler's
// table holds it.
std::string TemporaryName(const std::string& name) {
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  thread_local std::mt19937 rng{std::random_device{}()};
  std::string temporary = ".";
  temporary.append(name, 0, 40);
  temporary += '.';
  for (int i = 0; i < 6; i++) temporary += kLetters[rng() % (sizeof kLetters - 1)];
  return temporary;
}

// Gives the unnamed file open on fd the name `name` in dirFd; fails with
// EEXIST when the name is taken. Linking through the descriptor itself
// (AT_EMPTY_PATH) needs CAP_DAC_READ_SEARCH before Linux 6.10, which answers
// ENOENT without it; the descriptor's entry in /proc then serves instead.
int LinkUnnamed(int fd, int dirFd, const char* name) {
  static std::atomic<bool> emptyPathRefused{false};
  if (!emptyPathRefused.load(std::memory_order_relaxed)) {
    if (linkat(fd, "", dirFd, name, AT_EMPTY_PATH) == 0) return 0;
    if (errno != ENOENT) return -1;
    emptyPathRefused.store(true, std::memory_order_relaxed);
  }
  char proc[32];
  std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
  return linkat(AT_FDCWD, proc, dirFd, name, AT_SYMLINK_FOLLOW);
}

// Renames without replacing: the name must still be absent. File systems
// without an atomic form (FUSE's older protocol) get a link and an unlink,
// which is as safe.
int RenameNoReplace(int dirFd, const char* from, const char* to) {
  if (renameat2(dirFd, from, dirFd, to, RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return -1;
  if (linkat(dirFd, from, dirFd, to, 0) != 0) return -1;
  unlinkat(dirFd, from, 0);
  return 0;
}

// What a failed link or rename onto the final name means.
std::string PlaceFault(int err) {
  if (err == EEXIST) return "appeared while it was written; it was left as it was";
  if (err == EISDIR || err == ENOTEMPTY) return "is a folder; a file cannot replace it";
  return "cannot put it in place: " + Errno(err);
}

}  // namespace

std::string PathIn(const std::string& dir, const std::string& name) {
  if (dir == ".") return name;
  return dir.back() == '/' ? dir + name : dir + "/" + name;
}

StagedFile::StagedFile(int dirFd, const std::string& dirPath, const std::string& name, mode_t mode)
    : dirFd_(dirFd), name_(name), path_(PathIn(dirPath, name)) {
  fd_ = openat(dirFd_, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
  if (fd_ >= 0) {
    unnamed_ = true;
    return;
  }
  // No unnamed files here: a temporary name. Any other fault of the open
  // meets the named file too, and is reported from there.
  const int err = ClaimTemporaryName([&](const char* temporary) {
    fd_ = openat(dirFd_, temporary, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    return fd_ >= 0;
  });
  if (err != 0) {
    throw RedtoolError(PathIn(dirPath, tempName_) + ": cannot create a temporary file for " +
                       path_ + ": " + Errno(err));
  }
}

StagedFile::~StagedFile() {
  if (!placed_) Discard();
}

int StagedFile::ClaimTemporaryName(const std::function<bool(const char*)>& make) {
  for (int attempt = 0; attempt < 100; attempt++) {
    tempName_ = TemporaryName(name_);
    // Named for the signal handler before it exists, so that no moment is
    // left in which the name is there and the handler does not know it.
    cleanupSlot_ = AddInterruptCleanup(dirFd_, tempName_);
    if (cleanupSlot_ < 0) throw RedtoolError(path_ + ": too many files open for writing at once");
    if (make(tempName_.c_str())) return 0;
    const int err = errno;
    RemoveInterruptCleanup(cleanupSlot_);
    cleanupSlot_ = -1;
    if (err != EEXIST) return err;
  }
  return EEXIST;
}

void StagedFile::Discard() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  if (cleanupSlot_ >= 0) {
    unlinkat(dirFd_, tempName_.c_str(), 0);
    RemoveInterruptCleanup(cleanupSlot_);
    cleanupSlot_ = -1;
  }
}

void StagedFile::Fail(const std::string& fault) {
  Discard();
  throw RedtoolError(path_ + ": " + fault);
}

void StagedFile::CloseForName() {
  const int closed = close(fd_);
  fd_ = -1;
  if (closed != 0) Fail("cannot write: " + Errno(errno));
}

void StagedFile::Place(bool replace) {
  if (placed_) return;
  if (unnamed_) {
    PlaceUnnamed(replace);
  } else {
    CloseForName();
    const int renamed = replace ? renameat(dirFd_, tempName_.c_str(), dirFd_, name_.c_str())
                                : RenameNoReplace(dirFd_, tempName_.c_str(), name_.c_str());
    if (renamed != 0) Fail(PlaceFault(errno));
  }
  RemoveInterruptCleanup(cleanupSlot_);
  cleanupSlot_ = -1;
  placed_ = true;
}

void StagedFile::PlaceUnnamed(bool replace) {
  if (LinkUnnamed(fd_, dirFd_, name_.c_str()) == 0) {
    // The file has its name; what close still reports would make it suspect.
    if (close(fd_) != 0) {
      const int err = errno;
      fd_ = -1;
      unlinkat(dirFd_, name_.c_str(), 0);
      Fail("cannot write: " + Errno(err));
    }
    fd_ = -1;
    return;
  }
  const int err = errno;
  if (err != EEXIST || !replace) Fail(PlaceFault(err));
  // The name is taken and is to be replaced, which only a rename does: the
  // file gets a temporary name first, for the two calls' time.
  const int linkErr = ClaimTemporaryName([&](const char* temporary) {
    return LinkUnnamed(fd_, dirFd_, temporary) == 0;
  });
  if (linkErr != 0) Fail("cannot put it in place: " + Errno(linkErr));
  CloseForName();
  if (renameat(dirFd_, tempName_.c_str(), dirFd_, name_.c_str()) != 0) Fail(PlaceFault(errno));
}
