// The calls of system_calls.h on Linux.
#include <fcntl.h>
#include <sched.h>
#include <sys/mman.h>
#include <stdio.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>

#include "redtool/system_calls.h"

namespace {

std::string DescriptorPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

}  // namespace

int OpenUnnamedFile(int dirFd, bool linkable) {
  // O_EXCL on a file that is never to be named: the kernel then refuses any
  // later link of it.
  return openat(dirFd, ".", O_TMPFILE | O_RDWR | O_CLOEXEC | (linkable ? 0 : O_EXCL), 0600);
}

bool CanNameUnnamedFiles() {
  // The link is made through the file's /proc/self/fd entry; without /proc
  // it would need a privilege (AT_EMPTY_PATH).
  static const bool reachable = access("/proc/self/fd", X_OK) == 0;
  return reachable;
}

int NameUnnamedFile(int fd, int dirFd, const char* name) {
  // Straight from the descriptor where the kernel allows it (with a
  // privilege, or on kernels that allow it to the file's own opener): the
  // walk through /proc costs more than the link itself. The kernel refuses it
  // with ENOENT, once and for all.
  static std::atomic<bool> direct{true};
  if (direct.load(std::memory_order_relaxed)) {
    if (linkat(fd, "", dirFd, name, AT_EMPTY_PATH) == 0) return 0;
    if (errno != ENOENT) return errno;
    direct.store(false, std::memory_order_relaxed);
  }
  return linkat(AT_FDCWD, DescriptorPath(fd).c_str(), dirFd, name, AT_SYMLINK_FOLLOW) == 0 ? 0
                                                                                        : errno;
}

int OpenScratchFile() { return memfd_create("redtool", MFD_CLOEXEC); }

int RenameNoReplace(int dirFd, const char* from, const char* to) {
  if (renameat2(dirFd, from, dirFd, to, RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // A file system without the atomic form: a link fails where the name is
  // taken, which is as safe.
  if (linkat(dirFd, from, dirFd, to, 0) != 0) return errno;
  unlinkat(dirFd, from, 0);
  return 0;
}

int OpenAgain(int fd, const std::string&) {
  // The /proc entry opens a new description of the very file, named or not.
  return open(DescriptorPath(fd).c_str(), O_RDONLY | O_CLOEXEC);
}

unsigned ProcessorsAllowed() {
  cpu_set_t allowed;
  if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return 0;
  return static_cast<unsigned>(CPU_COUNT(&allowed));
}

std::vector<std::string> StartProgram(int argc, char** argv) {
  return std::vector<std::string>(argv + 1, argv + argc);
}

std::string OwnProgramPath() {
  char self[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  return n > 0 ? std::string(self, static_cast<size_t>(n)) : std::string();
}
