// The calls of system_calls.h on any POSIX system, with only what POSIX
// defines: no file is ever without a name (callers fall back to temporary
// names), a rename that must not replace is a link and an unlink, and a file
// is opened again by its name.
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <vector>

#include "redtool/system_calls.h"

int OpenUnnamedFile(int, bool) {
  errno = EOPNOTSUPP;
  return -1;
}

bool CanNameUnnamedFiles() { return false; }

int NameUnnamedFile(int, int, const char*) { return EOPNOTSUPP; }

int OpenScratchFile() {
  // tmpfile's file has no name left by the time it is returned.
  FILE* scratch = tmpfile();
  if (scratch == nullptr) return -1;
  const int fd = fcntl(fileno(scratch), F_DUPFD_CLOEXEC, 0);
  const int err = errno;
  fclose(scratch);
  errno = err;
  return fd;
}

int RenameNoReplace(int dirFd, const char* from, const char* to) {
  // A link fails where the name is taken (even by a dangling symbolic link);
  // the old name then goes.
  if (linkat(dirFd, from, dirFd, to, 0) != 0) return errno;
  unlinkat(dirFd, from, 0);
  return 0;
}

int OpenAgain(int fd, const std::string& path) {
  if (path.empty()) {
    errno = ENOTSUP;
    return -1;
  }
  const int again = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (again < 0) return -1;
  // The name may have been given to another file since the first open.
  struct stat first, now;
  if (fstat(fd, &first) != 0 || fstat(again, &now) != 0 || first.st_dev != now.st_dev ||
      first.st_ino != now.st_ino) {
    close(again);
    errno = EXDEV;
    return -1;
  }
  return again;
}

unsigned ProcessorsAllowed() { return 0; }

namespace {
std::string programName;
}  // namespace

std::vector<std::string> StartProgram(int argc, char** argv) {
  programName = argc > 0 && argv[0] != nullptr ? argv[0] : "";
  return std::vector<std::string>(argv + 1, argv + argc);
}

std::string OwnProgramPath() {
  // POSIX has no call for it: the name the program was started by, as the
  // shell found it (a path when it holds a slash, else the first match along
  // PATH), with every link resolved.
  std::vector<std::string> candidates;
  if (programName.find('/') != std::string::npos) {
    candidates.push_back(programName);
  } else if (!programName.empty()) {
    const char* searched = getenv("PATH");
    const std::string path = searched != nullptr ? searched : "";
    for (size_t at = 0; at <= path.size();) {
      size_t end = path.find(':', at);
      if (end == std::string::npos) end = path.size();
      const std::string dir = end > at ? path.substr(at, end - at) : ".";
      candidates.push_back(dir + "/" + programName);
      at = end + 1;
    }
  }
  for (const std::string& candidate : candidates) {
    char resolved[PATH_MAX];
    if (access(candidate.c_str(), X_OK) == 0 && realpath(candidate.c_str(), resolved) != nullptr)
      return resolved;
  }
  return "";
}
