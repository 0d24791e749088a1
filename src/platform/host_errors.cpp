// Last-error codes and their texts, with Win32 numbering.
#include <cerrno>
#include <cstring>

#include "host_internal.h"
#include "winapi.h"

namespace {
// Keeps one last-error code per thread and turns codes into text. Failing calls store a code,
// either directly with SetLastError or from a POSIX errno through HostSetLastErrorFromErrno. A
// caller reads it with GetLastError and can pass it to FormatMessageA, which searches a fixed
// table. A later call may replace the code, so it has to be read right after the failure.
thread_local DWORD lastError = ERROR_SUCCESS;

struct ErrorText {
  DWORD code;
  const char* text;
};

// The wording follows what a Win32 system says for these codes.
constexpr ErrorText kErrorTexts[] = {
    {ERROR_SUCCESS, "The operation completed successfully.\r\n"},
    {ERROR_FILE_NOT_FOUND, "The system cannot find the file specified.\r\n"},
    {ERROR_PATH_NOT_FOUND, "The system cannot find the path specified.\r\n"},
    {ERROR_TOO_MANY_OPEN_FILES, "The system cannot open the file.\r\n"},
    {ERROR_ACCESS_DENIED, "Access is denied.\r\n"},
    {ERROR_INVALID_HANDLE, "The handle is invalid.\r\n"},
    {ERROR_NOT_ENOUGH_MEMORY, "Not enough memory resources are available to process this command.\r\n"},
    {ERROR_WRITE_PROTECT, "The media is write protected.\r\n"},
    {ERROR_SHARING_VIOLATION,
     "The process cannot access the file because it is being used by another process.\r\n"},
    {ERROR_HANDLE_EOF, "Reached the end of the file.\r\n"},
    {ERROR_FILE_EXISTS, "The file exists.\r\n"},
    {ERROR_INVALID_PARAMETER, "The parameter is incorrect.\r\n"},
    {ERROR_DISK_FULL, "There is not enough space on the disk.\r\n"},
    {ERROR_INVALID_NAME, "The filename, directory name, or volume label syntax is incorrect.\r\n"},
    {ERROR_NEGATIVE_SEEK,
     "An attempt was made to move the file pointer before the beginning of the file.\r\n"},
    {ERROR_ALREADY_EXISTS, "Cannot create a file when that file already exists.\r\n"},
    {ERROR_FILENAME_EXCED_RANGE, "The filename or extension is too long.\r\n"},
    {ERROR_DIRECTORY, "The directory name is invalid.\r\n"},
};
}  // namespace

DWORD GetLastError() { return lastError; }
void SetLastError(DWORD code) { lastError = code; }

// Several errno values share one code, so the mapping cannot be reversed: EACCES, EPERM and EISDIR
// all give ERROR_ACCESS_DENIED. ENOENT gives ERROR_FILE_NOT_FOUND here; telling a missing
// directory apart takes the path, which SetPathError checks before it calls this.
void HostSetLastErrorFromErrno(int err) {
  DWORD code;
  switch (err) {
    case 0: code = ERROR_SUCCESS; break;
    case ENOENT: code = ERROR_FILE_NOT_FOUND; break;
    case ENOTDIR: code = ERROR_PATH_NOT_FOUND; break;
    case EACCES: case EPERM: case EISDIR: code = ERROR_ACCESS_DENIED; break;
    case EROFS: code = ERROR_WRITE_PROTECT; break;
    case EBADF: code = ERROR_INVALID_HANDLE; break;
    case EMFILE: case ENFILE: code = ERROR_TOO_MANY_OPEN_FILES; break;
    case ENOMEM: code = ERROR_NOT_ENOUGH_MEMORY; break;
    case EEXIST: code = ERROR_FILE_EXISTS; break;
    case ENOSPC: case EFBIG: case EDQUOT: code = ERROR_DISK_FULL; break;
    case ENAMETOOLONG: code = ERROR_FILENAME_EXCED_RANGE; break;
    case EINVAL: code = ERROR_INVALID_PARAMETER; break;
    // An errno not listed above, such as EIO, still gets a nonzero code, so a failure never reads
    // as success.
    default: code = ERROR_INVALID_PARAMETER; break;
  }
  lastError = code;
}

// Returns the text's length without its terminator, or 0 with the last error set. A successful
// lookup leaves the last error as it was.
DWORD FormatMessageA(DWORD flags, LPCVOID, DWORD messageId, DWORD, LPSTR buffer, DWORD size,
                     va_list*) {
  if (!(flags & FORMAT_MESSAGE_FROM_SYSTEM) || buffer == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  for (const ErrorText& e : kErrorTexts) {
    if (e.code != messageId) continue;
    size_t len = std::strlen(e.text);
    // The size includes the terminator: "Access is denied.\r\n" has 19 characters and needs 20
    // bytes. With 19 the call fails and the buffer stays untouched.
    if (len + 1 > size) {
      SetLastError(ERROR_INSUFFICIENT_BUFFER_HOST);
      return 0;
    }
    std::memcpy(buffer, e.text, len + 1);
    return static_cast<DWORD>(len);
  }
  SetLastError(ERROR_MR_MID_NOT_FOUND_HOST);
  return 0;
}
