// A preloaded library (LD_PRELOAD) that stops a program just before a chosen
// system call, so that a test can change the world at a known point of the
// run (grow an input after its first piece was read, swap a symlink in before
// the output is put in place, kill the run there) and then let it go on.
//
//   TARVEX_GATE=read:PATH:N   before the N-th read of a descriptor of PATH's file
//   TARVEX_GATE=fsync:N       before the N-th fsync
//   TARVEX_GATE=write:N       before the N-th write, to any descriptor
//   TARVEX_GATE=link:N        before the N-th linkat
//   TARVEX_GATE=rename:N      before the N-th rename, renameat or renameat2
//   TARVEX_GATE=unlink:N      before the N-th unlink or unlinkat
//   TARVEX_GATE_DIR=DIR       holds the FIFOs "ready" and "go", made by the test
//
// At the gate the program opens DIR/go for reading, writes its pid and, for a
// call on a descriptor, what the descriptor names (as /proc/self/fd shows it)
// into DIR/ready, which blocks until the test reads it, and waits until the
// test has opened and closed DIR/go for writing. The gate opens once per run.
//
//   TARVEX_NO_TMPFILE=1       open and openat with O_TMPFILE fail with
//                             EOPNOTSUPP, as on a file system without it
//
// The calls are those redtool makes by these names (nm -D shows them); a
// build that made them under other names (open64, __read_chk, __write_chk)
// would pass by.
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <stdarg.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

enum class Call { kNone, kRead, kFsync, kWrite, kLink, kRename, kUnlink };

struct Gate {
  Call call = Call::kNone;
  long at = 0;         // the call's number at which the gate stands
  dev_t dev = 0;       // for read: the file whose reads are counted
  ino_t ino = 0;
  std::string dir;
  std::atomic<long> seen{0};
  bool noTmpfile = false;
};

Gate& TheGate() {
  static Gate* gate = [] {
    Gate* g = new Gate;
    const char* wanted = std::getenv("TARVEX_GATE");
    const char* dir = std::getenv("TARVEX_GATE_DIR");
    const char* noTmpfile = std::getenv("TARVEX_NO_TMPFILE");
    g->noTmpfile = noTmpfile != nullptr && std::strcmp(noTmpfile, "1") == 0;
    if (wanted == nullptr || dir == nullptr) return g;
    g->dir = dir;
    std::string s = wanted;
    const size_t colon = s.find(':');
    const size_t last = s.rfind(':');
    const std::string name = s.substr(0, colon);
    g->at = std::atol(s.c_str() + last + 1);
    if (name == "read") {
      struct stat st;
      if (::stat(s.substr(colon + 1, last - colon - 1).c_str(), &st) != 0) return g;
      g->dev = st.st_dev;
      g->ino = st.st_ino;
      g->call = Call::kRead;
    } else if (name == "fsync") {
      g->call = Call::kFsync;
    } else if (name == "write") {
      g->call = Call::kWrite;
    } else if (name == "link") {
      g->call = Call::kLink;
    } else if (name == "rename") {
      g->call = Call::kRename;
    } else if (name == "unlink") {
      g->call = Call::kUnlink;
    }
    return g;
  }();
  return *gate;
}

template <typename F>
F Next(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

// The real read, for the gate's own reads and the counted ones.
ssize_t RealRead(int fd, void* buf, size_t count) {
  static auto real = Next<ssize_t (*)(int, void*, size_t)>("read");
  return real(fd, buf, count);
}

void Wait(const Gate& g, int fd) {
  const std::string ready = g.dir + "/ready", go = g.dir + "/go";
  const int goFd = ::open(go.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  const int readyFd = ::open(ready.c_str(), O_WRONLY | O_CLOEXEC);  // until the test reads
  if (readyFd >= 0) {
    std::string said = std::to_string(getpid());
    char named[4096] = {};
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    if (fd >= 0 && readlink(link.c_str(), named, sizeof named - 1) > 0) said += std::string(" ") + named;
    said += "\n";
    if (::write(readyFd, said.data(), said.size()) < 0) std::perror("call_gate");
    ::close(readyFd);
  }
  if (goFd < 0) return;
  // The test's open and close for writing wakes this poll.
  struct pollfd p = {goFd, POLLIN, 0};
  while (poll(&p, 1, -1) < 0 && errno == EINTR) {
  }
  ::close(goFd);
}

void Pass(Call call, int fd = -1) {
  Gate& g = TheGate();
  if (g.call != call) return;
  if (call == Call::kRead) {
    struct stat st;
    if (fstat(fd, &st) != 0 || st.st_dev != g.dev || st.st_ino != g.ino) return;
  }
  if (g.seen.fetch_add(1) + 1 == g.at) {
    const int saved = errno;
    Wait(g, fd);
    errno = saved;
  }
}

bool RefusedTmpfile(int flags) {
  if (!TheGate().noTmpfile || (flags & __O_TMPFILE) != __O_TMPFILE) return false;
  errno = EOPNOTSUPP;
  return true;
}

mode_t ModeOf(int flags, va_list args) {
  return (flags & O_CREAT) != 0 || (flags & __O_TMPFILE) == __O_TMPFILE ? va_arg(args, mode_t) : 0;
}

}  // namespace

extern "C" {

ssize_t read(int fd, void* buf, size_t count) {
  Pass(Call::kRead, fd);
  return RealRead(fd, buf, count);
}

ssize_t write(int fd, const void* buf, size_t count) {
  static auto real = Next<ssize_t (*)(int, const void*, size_t)>("write");
  Pass(Call::kWrite, fd);
  return real(fd, buf, count);
}

int fsync(int fd) {
  static auto real = Next<int (*)(int)>("fsync");
  Pass(Call::kFsync, fd);
  return real(fd);
}

int linkat(int olddirfd, const char* oldpath, int newdirfd, const char* newpath, int flags) {
  static auto real = Next<int (*)(int, const char*, int, const char*, int)>("linkat");
  Pass(Call::kLink);
  return real(olddirfd, oldpath, newdirfd, newpath, flags);
}

int rename(const char* oldpath, const char* newpath) {
  static auto real = Next<int (*)(const char*, const char*)>("rename");
  Pass(Call::kRename);
  return real(oldpath, newpath);
}

int renameat(int olddirfd, const char* oldpath, int newdirfd, const char* newpath) {
  static auto real = Next<int (*)(int, const char*, int, const char*)>("renameat");
  Pass(Call::kRename);
  return real(olddirfd, oldpath, newdirfd, newpath);
}

int renameat2(int olddirfd, const char* oldpath, int newdirfd, const char* newpath, unsigned flags) {
  static auto real = Next<int (*)(int, const char*, int, const char*, unsigned)>("renameat2");
  Pass(Call::kRename);
  return real(olddirfd, oldpath, newdirfd, newpath, flags);
}

int unlink(const char* path) {
  static auto real = Next<int (*)(const char*)>("unlink");
  Pass(Call::kUnlink);
  return real(path);
}

int unlinkat(int dirfd, const char* path, int flags) {
  static auto real = Next<int (*)(int, const char*, int)>("unlinkat");
  Pass(Call::kUnlink);
  return real(dirfd, path, flags);
}

int open(const char* path, int flags, ...) {
  static auto real = Next<int (*)(const char*, int, ...)>("open");
  va_list args;
  va_start(args, flags);
  const mode_t mode = ModeOf(flags, args);
  va_end(args);
  if (RefusedTmpfile(flags)) return -1;
  return real(path, flags, mode);
}

int openat(int dirfd, const char* path, int flags, ...) {
  static auto real = Next<int (*)(int, const char*, int, ...)>("openat");
  va_list args;
  va_start(args, flags);
  const mode_t mode = ModeOf(flags, args);
  va_end(args);
  if (RefusedTmpfile(flags)) return -1;
  return real(dirfd, path, flags, mode);
}

}  // extern "C"
