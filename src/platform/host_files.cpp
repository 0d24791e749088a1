// File services over POSIX descriptors, with Win32 semantics for creation
// modes, 32-bit file pointers and last-error codes.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "host_internal.h"
#include "winapi.h"

namespace {
// Null is never a file handle on Win32 (on the host it would be standard input).
bool RefuseNull(HANDLE h) {
  if (h != nullptr) return false;
  SetLastError(ERROR_INVALID_HANDLE);
  return true;
}

// Win32 tells a missing file (ERROR_FILE_NOT_FOUND) from a missing directory
// on its way (ERROR_PATH_NOT_FOUND); POSIX says ENOENT for both.
void SetPathError(const char* path, int err) {
  if (err == ENOENT) {
    std::string parent(path);
    size_t slash = parent.find_last_of('/');
    parent = slash == std::string::npos ? "." : slash == 0 ? "/" : parent.substr(0, slash);
    struct stat st;
    if (::stat(parent.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
      SetLastError(ERROR_PATH_NOT_FOUND);
      return;
    }
  }
  HostSetLastErrorFromErrno(err);
}

// A read or write that the handle's access does not allow fails with
// EBADF on an open descriptor; Win32 says access denied.
void SetTransferError(int fd, int err) {
  if (err == EBADF && ::fcntl(fd, F_GETFD) != -1) err = EACCES;
  HostSetLastErrorFromErrno(err);
}
}  // namespace

HANDLE CreateFileA(LPCSTR path, DWORD access, DWORD, LPSECURITY_ATTRIBUTES, DWORD creation,
                   DWORD, HANDLE) {
  if (path == nullptr || *path == '\0') {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  int flags;
  if ((access & GENERIC_READ) && (access & GENERIC_WRITE)) flags = O_RDWR;
  else if (access & GENERIC_WRITE) flags = O_WRONLY;
  else flags = O_RDONLY;
  switch (creation) {
    case CREATE_NEW: flags |= O_CREAT | O_EXCL; break;
    case CREATE_ALWAYS: flags |= O_CREAT | O_TRUNC; break;
    case OPEN_EXISTING: break;
    case OPEN_ALWAYS: flags |= O_CREAT; break;
    case TRUNCATE_EXISTING: flags |= O_TRUNC; break;
    default: SetLastError(ERROR_INVALID_PARAMETER); return INVALID_HANDLE_VALUE;
  }
  struct stat before;
  bool existed = ::stat(path, &before) == 0;
  int fd = ::open(path, flags | O_CLOEXEC, 0644);
  if (fd < 0) {
    SetPathError(path, errno);
    return INVALID_HANDLE_VALUE;
  }
  // Win32 does not open directories as files.
  struct stat st;
  if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  // Win32 tells a caller that asked to create a file that it was there already.
  bool mayCreate = creation == CREATE_ALWAYS || creation == OPEN_ALWAYS;
  SetLastError(mayCreate && existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return HostHandle(fd);
}

BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD count, LPDWORD read, void*) {
  if (read) *read = 0;
  if (RefuseNull(file)) return FALSE;
  int fd = HostFd(file);
  DWORD total = 0;
  while (total < count) {
    ssize_t n = ::read(fd, static_cast<char*>(buffer) + total, count - total);
    if (n < 0) {
      if (errno == EINTR) continue;
      SetTransferError(fd, errno);
      if (read) *read = total;
      return FALSE;
    }
    if (n == 0) break;
    total += static_cast<DWORD>(n);
  }
  if (read) *read = total;
  return TRUE;
}

BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD count, LPDWORD written, void*) {
  if (written) *written = 0;
  if (RefuseNull(file)) return FALSE;
  int fd = HostFd(file);
  DWORD total = 0;
  while (total < count) {
    ssize_t n = ::write(fd, static_cast<const char*>(buffer) + total, count - total);
    if (n < 0) {
      if (errno == EINTR) continue;
      SetTransferError(fd, errno);
      if (written) *written = total;
      return FALSE;
    }
    total += static_cast<DWORD>(n);
  }
  if (written) *written = total;
  return TRUE;
}

DWORD SetFilePointer(HANDLE file, LONG distance, PLONG distanceHigh, DWORD method) {
  if (RefuseNull(file)) return INVALID_SET_FILE_POINTER;
  int64_t move = static_cast<uint32_t>(distance);
  if (distanceHigh) {
    move = (static_cast<int64_t>(*distanceHigh) << 32) | static_cast<uint32_t>(distance);
  } else {
    move = distance;  // without a high part the distance is a signed 32-bit value
  }
  int whence = method == FILE_CURRENT ? SEEK_CUR : method == FILE_END ? SEEK_END : SEEK_SET;
  if (method > FILE_END) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_SET_FILE_POINTER;
  }
  int fd = HostFd(file);
  off_t base = 0;
  if (whence == SEEK_CUR) base = ::lseek(fd, 0, SEEK_CUR);
  else if (whence == SEEK_END) {
    struct stat st;
    base = fstat(fd, &st) == 0 ? st.st_size : -1;
  }
  if (base < 0) {
    HostSetLastErrorFromErrno(errno);
    return INVALID_SET_FILE_POINTER;
  }
  int64_t target = static_cast<int64_t>(base) + move;
  if (target < 0) {
    SetLastError(ERROR_NEGATIVE_SEEK);
    return INVALID_SET_FILE_POINTER;
  }
  if (::lseek(fd, static_cast<off_t>(target), SEEK_SET) < 0) {
    HostSetLastErrorFromErrno(errno);
    return INVALID_SET_FILE_POINTER;
  }
  if (distanceHigh) *distanceHigh = static_cast<LONG>(target >> 32);
  SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(target);
}

BOOL CloseHandle(HANDLE handle) {
  // All bits set is the current process's own handle on Win32, which a close
  // leaves alone and reports as done.
  if (handle == INVALID_HANDLE_VALUE) return TRUE;
  if (RefuseNull(handle)) return FALSE;
  if (::close(HostFd(handle)) != 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}

BOOL FlushFileBuffers(HANDLE file) {
  if (RefuseNull(file)) return FALSE;
  if (::fsync(HostFd(file)) != 0) {
    HostSetLastErrorFromErrno(errno);
    return FALSE;
  }
  return TRUE;
}

BOOL DeleteFileA(LPCSTR path) {
  if (path == nullptr || *path == '\0') {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return FALSE;
  }
  if (::unlink(path) != 0) {
    SetPathError(path, errno);
    return FALSE;
  }
  return TRUE;
}

namespace {
const HostDiskFigures* diskFigures = nullptr;
std::string lastDiskRoot;
}

void HostSetDiskFigures(const HostDiskFigures* figures) { diskFigures = figures; }

const char* HostLastDiskRoot() { return lastDiskRoot.c_str(); }

BOOL GetDiskFreeSpaceA(LPCSTR root, LPDWORD sectorsPerCluster, LPDWORD bytesPerSector,
                       LPDWORD freeClusters, LPDWORD totalClusters) {
  lastDiskRoot = root ? root : "";
  if (diskFigures) {
    if (diskFigures->fail) {
      SetLastError(ERROR_PATH_NOT_FOUND);
      return FALSE;
    }
    *sectorsPerCluster = diskFigures->sectorsPerCluster;
    *bytesPerSector = diskFigures->bytesPerSector;
    *freeClusters = diskFigures->freeClusters;
    *totalClusters = diskFigures->totalClusters;
    return TRUE;
  }
  // "X:\" names drive X; the host keeps its drives in TARVEX_DRIVE_X.
  if (root == nullptr || std::strlen(root) != 3 || root[1] != ':' || root[2] != '\\' ||
      root[0] < 'A' || root[0] > 'Z') {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return FALSE;
  }
  std::string var = std::string("TARVEX_DRIVE_") + root[0];
  const char* dir = std::getenv(var.c_str());
  struct statvfs vfs;
  if (::statvfs(dir ? dir : "/", &vfs) != 0) {
    HostSetLastErrorFromErrno(errno);
    return FALSE;
  }
  // Win32 reports at most 2^32 - 1 clusters; choose 4096-byte clusters of
  // 512-byte sectors as FAT32 and NTFS commonly do.
  uint64_t freeBytes = static_cast<uint64_t>(vfs.f_bavail) * vfs.f_frsize;
  uint64_t totalBytes = static_cast<uint64_t>(vfs.f_blocks) * vfs.f_frsize;
  auto clusters = [](uint64_t bytes) {
    uint64_t c = bytes / 4096;
    return static_cast<DWORD>(c > 0xFFFFFFFFu ? 0xFFFFFFFFu : c);
  };
  *sectorsPerCluster = 8;
  *bytesPerSector = 512;
  *freeClusters = clusters(freeBytes);
  *totalClusters = clusters(totalBytes);
  return TRUE;
}
