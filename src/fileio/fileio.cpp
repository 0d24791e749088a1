// Checked file operations. Messages are put together in a module-level buffer
// of 500 characters (cut at its end) and handed to FatalError as finished
// texts, so a '%' in a path is shown as itself.
#include "fileio/fileio.h"

#include <cstdarg>
#include <cstring>

#include "diag/fatal.h"
#include "diag/memory.h"

TARVEX_PER_THREAD char fileMessage[kCompositionCapacity];

namespace {
TARVEX_PER_THREAD char writeMessage[kCompositionCapacity];  // EWriteFH's own buffer
constexpr unsigned kFormatterLimit = 1024;

void ComposeInto(char* dest, const char* format, va_list args) {
  char formatted[kFormatterLimit];
  wvsprintfA(formatted, format, args);
  size_t n = std::strlen(formatted);
  if (n > kCompositionCapacity - 1) n = kCompositionCapacity - 1;
  std::memcpy(dest, formatted, n);
  dest[n] = '\0';
}

// Appends text to a composed message, cut at the buffer's end.
void AppendCut(char* dest, const char* text) {
  size_t used = std::strlen(dest);
  while (text && *text && used < kCompositionCapacity - 1) dest[used++] = *text++;
  dest[used] = '\0';
}

const char* OrEmpty(const char* text) { return text ? text : ""; }

// Drive letters are ASCII letters.
char UpperDriveLetter(char letter) {
  return letter >= 'a' && letter <= 'z' ? static_cast<char>(letter - 'a' + 'A') : letter;
}
}  // namespace

void ComposeFileMessage(const char* format, ...) {
  va_list args;
  va_start(args, format);
  ComposeInto(fileMessage, format, args);
  va_end(args);
}

int EOpenFH(HANDLE* place, const char* path, uint32_t flags, uint32_t, const char* context) {
  *place = INVALID_HANDLE_VALUE;
  DWORD access = GENERIC_READ;
  if (flags & kOpenReadWrite) access = GENERIC_READ | GENERIC_WRITE;
  else if (flags & kOpenWrite) access = GENERIC_WRITE;
  DWORD creation = OPEN_EXISTING;
  if (flags & kOpenCreate) creation = (flags & kOpenTruncate) ? CREATE_ALWAYS : OPEN_ALWAYS;
  // The truncate bit alone (no caller passes it) empties an existing file
  // that must exist.
  else if (flags & kOpenTruncate) creation = TRUNCATE_EXISTING;

  if (flags & kOpenText) {
    ComposeFileMessage("%s\nText mode not supported for file %s", InstallErrorPrefix,
                       OrEmpty(path));
    FatalError(fileMessage);
  }
  SECURITY_ATTRIBUTES security = {sizeof(SECURITY_ATTRIBUTES), nullptr, FALSE};
  HANDLE h = CreateFileA(path, access, FILE_SHARE_READ, &security, creation,
                         FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    if (context == nullptr) return 1;
    const char* osText = EGetOSErrorMsg(nullptr);
    ComposeFileMessage("%s\nUnable to open file: %s\n\n%s", InstallErrorPrefix, OrEmpty(path),
                       context);
    AppendCut(fileMessage, osText);
    FatalError(fileMessage);
  }
  if (flags & kOpenAppend) ESeekFH(h, 0, kSeekEnd, path, context);
  *place = h;
  return 0;
}

int EReadFH(uint32_t* countRead, HANDLE file, void* buffer, uint32_t count, const char* context) {
  if (ReadFH(countRead, file, buffer, count)) return 0;
  if (context == nullptr) return 1;
  ComposeFileMessage("%s\nUnable to read file\n%s", InstallErrorPrefix, context);
  FatalError(fileMessage);
}

int EWriteFH(uint32_t* countWritten, char driveLetter, const void* buffer, uint32_t count,
             HANDLE file, const char* context) {
  if (WriteFH(countWritten, file, buffer, count)) return 0;
  if (context == nullptr) return 1;
  const char* osText = EGetOSErrorMsg(nullptr);
  char sentence[kFormatterLimit] = "";
  if (driveLetter != 0) {
    char drive = UpperDriveLetter(driveLetter);
    uint32_t freeBytes = 0;
    GetDriveFreeBytes(&freeBytes, drive);
    if (freeBytes < count)
      wsprintfA(sentence,
                "Drive %c: only has %lu bytes free, and this installation program must write %u "
                "bytes to continue.",
                drive, freeBytes, count);
  }
  size_t n = std::strlen(context);
  if (n > kCompositionCapacity - 1) n = kCompositionCapacity - 1;
  std::memcpy(writeMessage, context, n);
  writeMessage[n] = '\0';
  // Between the context and the drive sentence: a blank line, then the
  // system's reason when there is one (it ends in a line break of its own).
  if (osText != nullptr || sentence[0] != '\0') AppendCut(writeMessage, "\n\n");
  AppendCut(writeMessage, osText);
  AppendCut(writeMessage, sentence);
  FatalError(writeMessage);
}

uint32_t ESeekFH(HANDLE file, uint32_t distance, int origin, const char* path,
                 const char* context) {
  const uint32_t pos = SeekFH(file, distance, origin);
  if (pos != kSeekFailed) return pos;
  const char* osText = EGetOSErrorMsg(nullptr);
  if (context == nullptr) return kSeekFailed;
  ComposeFileMessage("%s\nUnable to seek within file \"%s\"", InstallErrorPrefix, OrEmpty(path));
  if (osText) {
    AppendCut(fileMessage, "\n\n");
    AppendCut(fileMessage, osText);
  }
  FatalError(fileMessage);
}

int ESeekFHVerify(uint32_t* newPosition, HANDLE file, uint32_t distance, int origin,
                  const char* path, const char* message) {
  uint32_t pos = ESeekFH(file, distance, origin, path, message);
  if (newPosition) *newPosition = pos;
  // Origins other than 1 and 2 count as 0, an absolute move.
  bool absolute = origin != kSeekCurrent && origin != kSeekEnd;
  bool failed = pos == kSeekFailed || (absolute && pos != distance);
  if (!failed) return 0;
  if (message == nullptr) return 1;
  FatalError(message);
}

int ECloseFH(HANDLE file, const char* path, const char* context) {
  if (CloseHandle(file)) return 0;
  if (context == nullptr) return 1;
  ComposeFileMessage("%s\nUnable to close file: %s\n%s", InstallErrorPrefix, OrEmpty(path), context);
  FatalError(fileMessage);
}

int ECloseFHClear(HANDLE* place, const char* path, const char* context) {
  HANDLE h = *place;
  // Cleared before the close so that it holds INVALID_HANDLE_VALUE also when
  // a failed close ends the run.
  *place = INVALID_HANDLE_VALUE;
  return ECloseFH(h, path, context);
}

int ECopyFHLen(uint32_t* countCopied, HANDLE source, const char* sourcePath, HANDLE dest,
               const char* destPath, uint32_t length, const char* context) {
  (void)destPath;  // the inner writes report with the caller's context text
  void* buffer = nullptr;
  uint32_t chunk = 0;
  EMemCallocBestSize(&buffer, 512, 30000, &chunk, "ECopyFHLen");
  uint32_t copied = 0;
  int result = 0;
  uint32_t start = 0;
  if (ESeekFHVerify(&start, source, 0, kSeekCurrent, sourcePath, context) != 0) {
    result = 1;
  } else {
    uint32_t remaining = length;
    if (length == kCopyToEnd) {
      uint32_t end = 0;
      if (ESeekFHVerify(&end, source, 0, kSeekEnd, sourcePath, context) != 0 ||
          ESeekFHVerify(nullptr, source, start, kSeekBegin, sourcePath, context) != 0) {
        result = 1;
        remaining = 0;
      } else {
        // A source that stands beyond its end has nothing left to copy.
        remaining = end > start ? end - start : 0;
      }
    }
    while (remaining > 0) {
      uint32_t n = remaining < chunk ? remaining : chunk;
      if (EReadFH(nullptr, source, buffer, n, context) != 0 ||
          EWriteFH(nullptr, 0, buffer, n, dest, context) != 0) {
        result = 1;
        break;
      }
      copied += n;
      remaining -= n;
    }
  }
  EMemFree(&buffer);
  if (countCopied) *countCopied = copied;
  return result;
}
