#include "redtool/read/input_spool.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <random>
#include <vector>

#include "redtool/interrupt_cleanup.h"
#include "redtool/read/container_input.h"
#include "redtool/redtool_error.h"
#include "redtool/shown_text.h"
#include "redtool/system_calls.h"

namespace {

constexpr size_t kChunkBytes = 1 << 20;

std::string Fault(int err) { return std::strerror(err); }

// A named spool: created under a fresh name that the signal handler already
// knows, then removed at once, so that only the open file remains.
int CreateNamedSpool(const std::string& dir) {
  const int dirFd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd < 0) return -1;
  std::random_device random;
  int fd = -1, err = EEXIST;
  for (int attempt = 0; attempt < 100 && fd < 0 && err == EEXIST; attempt++) {
    const std::string name = ".redtool-spool-" + std::to_string(getpid()) + "-" +
                             std::to_string(random() & 0xFFFFFF);
    const int slot = AddInterruptCleanup(dirFd, name);
    if (slot < 0) {
      err = EAGAIN;
      break;
    }
    fd = openat(dirFd, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    err = errno;
    if (fd >= 0) unlinkat(dirFd, name.c_str(), 0);
    RemoveInterruptCleanup(slot);
  }
  close(dirFd);
  errno = err;
  return fd;
}

void WriteAll(int fd, const uint8_t* bytes, size_t n, const std::string& what) {
  while (n > 0) {
    const ssize_t w = write(fd, bytes, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) throw RedtoolError(what + (w < 0 ? Fault(errno) : "the write failed"));
    bytes += w;
    n -= static_cast<size_t>(w);
  }
}

// Copies the stream `from` into a new spool: until it ends, or until it has
// given more than most bytes.
int Spool(int from, const std::string& name, uint64_t most) {
  const std::string dir = SpoolFolder();
  const int spool = CreateSpool(dir, true);
  if (spool < 0) {
    throw RedtoolError(name + ": cannot make a temporary file in " + dir +
                       " to hold it (it cannot be read at offsets): " + Fault(errno));
  }
  try {
    std::vector<uint8_t> chunk(kChunkBytes);
    const std::string writeFault = name + ": cannot copy it to a temporary file in " + dir + ": ";
    for (uint64_t copied = 0; copied <= most;) {
      const ssize_t got = read(from, chunk.data(), chunk.size());
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) throw RedtoolError(name + ": cannot read: " + Fault(errno));
      if (got == 0) break;
      WriteAll(spool, chunk.data(), static_cast<size_t>(got), writeFault);
      copied += static_cast<uint64_t>(got);
    }
  } catch (...) {
    close(spool);
    throw;
  }
  return spool;
}

}  // namespace

std::string SpoolFolder() {
  const char* dir = std::getenv("TMPDIR");
  return dir != nullptr && dir[0] != '\0' ? dir : "/tmp";
}

int CreateSpool(const std::string& dir, bool unnamedFirst) {
  if (unnamedFirst) {
    // Never to be named: it can never appear in the folder.
    const int dirFd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0) return -1;
    const int fd = OpenUnnamedFile(dirFd, false);
    const int err = errno;
    close(dirFd);
    errno = err;
    // Other errors (no right to write) are the folder's, and a named file
    // would meet them too.
    if (fd >= 0 || (err != EOPNOTSUPP && err != EISDIR && err != EINVAL)) return fd;
  }
  return CreateNamedSpool(dir);
}

InputFile OpenInput(const std::string& path, uint64_t most) {
  const bool standardInput = path == "-";
  InputFile in{-1, standardInput ? "standard input" : ShownText(path), false};
  in.fd = standardInput ? fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0)
                        : open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (in.fd < 0 && !standardInput && (errno == ENOTDIR || errno == ENOENT)) {
    // No such file: perhaps a file inside a container, CONTAINER//INNER.
    const int err = errno;
    if (const std::optional<ContainerPath> inner = SplitContainerPath(path)) {
      in.fd = OpenContainerMember(*inner, most);
      in.spooled = true;
      return in;
    }
    errno = err;
  }
  if (in.fd < 0) throw RedtoolError(in.name + ": cannot open: " + Fault(errno));
  struct stat st;
  if (fstat(in.fd, &st) != 0) {
    const int err = errno;
    close(in.fd);
    throw RedtoolError(in.name + ": cannot read: " + Fault(err));
  }
  // A folder and a regular file are the reader's to judge as they are.
  if (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)) return in;
  if (standardInput && isatty(in.fd)) {
    close(in.fd);
    throw RedtoolError("standard input is a terminal: pipe or redirect an installer or .RED "
                       "file into it",
                       true);
  }
  try {
    const int spool = Spool(in.fd, in.name, most);
    close(in.fd);
    in.fd = spool;
    in.spooled = true;
  } catch (...) {
    close(in.fd);
    throw;
  }
  return in;
}
