// The older file calls (OpenFile, _lread, _llseek, _lclose) over descriptors.
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "host_internal.h"
#include "winapi.h"

namespace {
// Runs the older file calls directly on POSIX descriptors: an HFILE is the descriptor number, so
// OpenFile's result goes unchanged to _lread, _llseek and _lclose. _lread also notes each call in
// one log shared by the whole process, which HostLreadLog hands out by reference.
HostReadLog readLog{};
}

HostReadLog& HostLreadLog() { return readLog; }

HFILE OpenFile(LPCSTR path, LPOFSTRUCT info, UINT style) {
  if (info) std::memset(info, 0, sizeof(*info));
  if (path == nullptr || style != OF_READ) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return HFILE_ERROR;
  }
  int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    HostSetLastErrorFromErrno(errno);
    if (info) info->nErrCode = static_cast<WORD>(GetLastError());
    return HFILE_ERROR;
  }
  if (info) {
    info->cBytes = sizeof(*info);
    // Copies at most one character less than the array holds; the memset above supplies the
    // terminator when a long path is cut.
    std::strncpy(info->szPathName, path, OFS_MAXPATHNAME - 1);
  }
  return fd;
}

UINT _lread(HFILE file, LPVOID buffer, UINT count) {
  // Only the first 16 sizes are kept, while the call count goes on: after 20 calls it is 20.
  if (readLog.calls < 16) readLog.sizes[readLog.calls] = count;
  ++readLog.calls;
  UINT total = 0;
  while (total < count) {
    ssize_t n = ::read(file, static_cast<char*>(buffer) + total, count - total);
    if (n < 0) {
      if (errno == EINTR) continue;
      HostSetLastErrorFromErrno(errno);
      // Bytes read before the error are not reported, though the file position has moved past
      // them.
      return static_cast<UINT>(HFILE_ERROR);
    }
    if (n == 0) break;
    total += static_cast<UINT>(n);
  }
  return total;
}

LONG _llseek(HFILE file, LONG offset, int origin) {
  int whence = origin == 1 ? SEEK_CUR : origin == 2 ? SEEK_END : SEEK_SET;
  off_t pos = ::lseek(file, offset, whence);
  if (pos < 0 || pos > 0x7FFFFFFF) {
    HostSetLastErrorFromErrno(errno);
    return -1;
  }
  return static_cast<LONG>(pos);
}

HFILE _lclose(HFILE file) {
  if (::close(file) != 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return HFILE_ERROR;
  }
  return 0;
}
