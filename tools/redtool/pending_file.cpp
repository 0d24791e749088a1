#include "redtool/pending_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>

#include "redtool/interrupt_cleanup.h"
#include "redtool/redtool_error.h"
#include "redtool/system_calls.h"

namespace {

// The longest part of a name kept in a temporary name, so that the interrupt
// handler's table holds every temporary name.
constexpr size_t kNameKept = 40;
constexpr int kNameAttempts = 100;

std::string TempName(const std::string& name) {
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  thread_local std::mt19937 rng{std::random_device{}()};
  std::string suffix(6, ' ');
  for (char& c : suffix) c = kLetters[rng() % (sizeof kLetters - 1)];
  return "." + name.substr(0, kNameKept) + "." + suffix;
}

}  // namespace

PendingFile::PendingFile(int dirFd, const std::string& name, const std::string& path, mode_t mode)
    : dirFd_(dirFd), name_(name) {
  auto fail = [&](const char* what, int err) {
    Discard();
    throw RedtoolError(path + ": " + what + ": " + std::strerror(err));
  };
  // Open for reading too: an installer's checksum is taken over the file as
  // written.
  if (CanNameUnnamedFiles()) {
    fd_ = OpenUnnamedFile(dirFd, true);
    unnamed_ = fd_ >= 0;
  }
  for (int attempt = 0; fd_ < 0 && attempt < kNameAttempts; attempt++) {
    tempName_ = TempName(name);
    // Named for the signal handler before it exists, so that no moment is
    // left in which the file is there and the handler does not know it.
    cleanupSlot_ = AddInterruptCleanup(dirFd, tempName_);
    if (cleanupSlot_ < 0) throw RedtoolError(path + ": too many files open for writing at once");
    fd_ = openat(dirFd, tempName_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                 0600);
    if (fd_ >= 0) break;
    const int err = errno;
    RemoveInterruptCleanup(cleanupSlot_);
    cleanupSlot_ = -1;
    tempName_.clear();
    if (err != EEXIST) fail("cannot create", err);
  }
  if (fd_ < 0) throw RedtoolError(path + ": cannot create a temporary file beside it: every name tried exists");
  // Created private; the mode it is meant to have is set exactly.
  if (fchmod(fd_, mode) != 0) fail("cannot set the file's mode", errno);
}

PendingFile::~PendingFile() {
  if (!placed_) Discard();
  Close();
}

int PendingFile::LinkUnder(const std::string& name) {
  return NameUnnamedFile(fd_, dirFd_, name.c_str());
}

int PendingFile::Place(Placing how) {
  int err = 0;
  if (!unnamed_) {
    err = how == Placing::kNew ? RenameNoReplace(dirFd_, tempName_.c_str(), name_.c_str())
                               : (renameat(dirFd_, tempName_.c_str(), dirFd_, name_.c_str()) == 0 ? 0 : errno);
  } else if (how == Placing::kNew) {
    err = LinkUnder(name_);
  } else {
    // A name to rename from, for as short a time as two calls take.
    for (int attempt = 0; attempt < kNameAttempts; attempt++) {
      tempName_ = TempName(name_);
      cleanupSlot_ = AddInterruptCleanup(dirFd_, tempName_);
      if (cleanupSlot_ < 0) return EMFILE;
      err = LinkUnder(tempName_);
      if (err == 0) break;
      RemoveInterruptCleanup(cleanupSlot_);
      cleanupSlot_ = -1;
      tempName_.clear();
      if (err != EEXIST) return err;
    }
    if (err != 0) return err;
    if (renameat(dirFd_, tempName_.c_str(), dirFd_, name_.c_str()) != 0) {
      err = errno;
      unlinkat(dirFd_, tempName_.c_str(), 0);
    }
  }
  if (err != 0) {
    // An unnamed file goes back to having no name; a named one keeps its own.
    if (unnamed_ && cleanupSlot_ >= 0) {
      RemoveInterruptCleanup(cleanupSlot_);
      cleanupSlot_ = -1;
      tempName_.clear();
    }
    return err;
  }
  if (cleanupSlot_ >= 0) RemoveInterruptCleanup(cleanupSlot_);
  cleanupSlot_ = -1;
  tempName_.clear();
  placed_ = true;
  return 0;
}

bool PendingFile::Is(const struct stat& st) const {
  struct stat own;
  return fd_ >= 0 && fstat(fd_, &own) == 0 && own.st_dev == st.st_dev && own.st_ino == st.st_ino;
}

int PendingFile::Close() {
  if (fd_ < 0) return 0;
  const int closed = close(fd_);
  fd_ = -1;
  return closed == 0 ? 0 : errno;
}

void PendingFile::Discard() {
  Close();
  if (!tempName_.empty()) unlinkat(dirFd_, tempName_.c_str(), 0);
  if (cleanupSlot_ >= 0) RemoveInterruptCleanup(cleanupSlot_);
  cleanupSlot_ = -1;
  tempName_.clear();
}
