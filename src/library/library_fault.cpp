// The loader's words for a library fault. Each message is put together as the
// loader always has: formatted aside (the formatter may write up to 1024
// characters), then cut to the buffer it was composed in, 500 characters for
// the file operations' messages, 1000 for the box.
#include "library/library_fault.h"

#include <cstring>

#include "diag/fatal.h"
#include "diag/process_values.h"
#include "fileio/volume_root.h"

namespace {
constexpr unsigned kFormatterLimit = 1024;
constexpr unsigned kFileMessageCapacity = 500;
constexpr unsigned kBoxCapacity = 1000;

void CopyCut(char* dest, unsigned capacity, const char* src) {
  size_t n = std::strlen(src);
  if (n > capacity - 1) n = capacity - 1;
  std::memcpy(dest, src, n);
  dest[n] = '\0';
}

void AppendCut(char* dest, unsigned capacity, const char* text) {
  size_t used = std::strlen(dest);
  while (text && *text && used < capacity - 1) dest[used++] = *text++;
  dest[used] = '\0';
}

const char* OrEmpty(const char* text) { return text ? text : ""; }

// The message that an absolute move's failure to land shows alone.
void MoveMessage(const LibraryFault& f, char* out) {
  char formatted[kFormatterLimit];
  switch (f.move) {
    case LibraryMove::kLocate:
      CopyCut(out, kFileMessageCapacity, InstallErrorPrefix);
      return;
    case LibraryMove::kFound:
      CopyCut(out, kFileMessageCapacity, "execute_find");
      return;
    case LibraryMove::kToLibraryStart:
      wsprintfA(formatted, "%sError seeking within input file \"%s\".", InstallErrorPrefix,
                OrEmpty(f.path));
      break;
    case LibraryMove::kOverMemberData:
      wsprintfA(formatted, "%sError skipping data within input file \"%s\".", InstallErrorPrefix,
                OrEmpty(f.path));
      break;
  }
  CopyCut(out, kFileMessageCapacity, formatted);
}
}  // namespace

// A path the loader never takes but to stop: compiled for size.
[[gnu::cold]] void LoaderFaultMessage(const LibraryFault& f, char* out, unsigned capacity) {
  char formatted[kFormatterLimit];
  char composed[kFileMessageCapacity];
  unsigned cut = kBoxCapacity;
  const char* context = OrEmpty(f.text);
  formatted[0] = '\0';
  switch (f.kind) {
    case LibraryFaultKind::kNone:
      break;
    case LibraryFaultKind::kRecordCutShort:
      // The read's own message, carrying the end-of-file text as its context.
      wsprintfA(formatted,
                "Corrupted file - The End Of File marker was encountered before it should have "
                "(the file is probably severely damaged)\n\nOperation aborted.\n\n%s",
                context);
      CopyCut(composed, kFileMessageCapacity, formatted);
      wsprintfA(formatted, "%s\nUnable to read file\n%s", InstallErrorPrefix, composed);
      cut = kFileMessageCapacity;
      break;
    case LibraryFaultKind::kUnknownRecordType:
      wsprintfA(formatted,
                "Corrupted library file - Unknown record type %d.  This compressed file is "
                "unreadable beyond this point.\nOperation aborted.\n%s",
                static_cast<int>(f.number), context);
      break;
    case LibraryFaultKind::kBadCheckValue:
      wsprintfA(formatted,
                "Corrupted library file header -- This compressed file is corrupted and "
                "unreadable beyond this point.\n\nOperation aborted.\n%s",
                context);
      break;
    case LibraryFaultKind::kMoveRefused: {
      wsprintfA(formatted, "%s\nUnable to seek within file \"%s\"", InstallErrorPrefix,
                OrEmpty(f.path));
      CopyCut(composed, kFileMessageCapacity, formatted);
      if (const char* osText = EGetOSErrorText(f.osError, nullptr)) {
        AppendCut(composed, kFileMessageCapacity, "\n\n");
        AppendCut(composed, kFileMessageCapacity, osText);
      }
      CopyCut(formatted, kFileMessageCapacity, composed);
      break;
    }
    case LibraryFaultKind::kMoveLandedElsewhere:
      MoveMessage(f, formatted);
      break;
    case LibraryFaultKind::kSearchReadFailed:
      wsprintfA(formatted,
                "%sCannot read when searching for .RED data.  Attempted to read %lu bytes.  "
                "Actually read %lu bytes.  Total bytes read: %lu.",
                InstallErrorPrefix, f.number, f.count, f.position);
      break;
    case LibraryFaultKind::kNoLibrary:
      wsprintfA(formatted,
                "%sError reading input file \"%s\".  Unable to find any files to self-extract.",
                InstallErrorPrefix, OrEmpty(f.path));
      break;
    case LibraryFaultKind::kTooFewMembers:
      wsprintfA(formatted,
                "%sThe file \"%s\" appears to be corrupted.\n\nExpected %lu files.  Only found "
                "%lu files.",
                InstallErrorPrefix, OrEmpty(f.path), f.number, f.count);
      break;
    case LibraryFaultKind::kDriveTooFull:
      wsprintfA(formatted, "%sDrive %c: only has %luK bytes free.  At least %luK bytes are needed.",
                InstallErrorPrefix, static_cast<int>(f.drive), f.number / 1024, f.count / 1024);
      break;
    case LibraryFaultKind::kVolumeTooFull: {
      char root[kPathCapacity];
      VolumeRootOf(f.text, root, sizeof root);
      wsprintfA(formatted,
                "%sThe TEMP directory's volume \"%s\" only has %luK bytes free.  At least %luK "
                "bytes are needed.",
                InstallErrorPrefix, root, f.number / 1024, f.count / 1024);
      break;
    }
  }
  char message[kBoxCapacity];
  CopyCut(message, cut, formatted);
  CopyCut(out, capacity, message);
}
