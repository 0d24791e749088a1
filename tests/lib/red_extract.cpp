// red_extract [-c] LIBRARY DIR: writes every member of a .RED library into DIR, the
// way the loader's member loop does: ReadMemberHeader with a context text, a
// stored member copied with ECopyFHLen, a compressed one expanded by
// Decompress with the loader's requests (open 6 with class 0, expand 2 with
// piece checks, close 8). With -c it also checks that after each
// member the library stands right after the member's stored data, where the
// next record begins; anything else is reported and ends the run with exit
// code 1. (The loader relies on that position without asking for it, and so
// does the benchmark.)
//
// A stand-in for the loader's extraction until redtool exists, for the decode
// benchmark and the peer tests. Fatal reports go to standard error and end the
// run with exit code 1, as in the loader; a fault of the decompressor is
// reported as the loader reports it, after a line that names its condition.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "decompress/decompress.h"
#include "diag/fatal.h"
#include "fileio/fileio.h"
#include "library/records.h"
#include "winapi.h"

namespace {
// A fault of the decompressor ends the run as in the loader, named first.
void EndOnFault(const DecompressResult& result) {
  if (result.status == DecompressStatus::kDone) return;
  std::fprintf(stderr, "red_extract: decompressor condition %u (piece %u)\n", result.fault.code,
               result.fault.piece);
  if (result.status == DecompressStatus::kWriteFailed)
    FatalError("red_extract: cannot write an expanded chunk");
  FatalError(LookupMessage(result.fault.code, kMessageTagEnd));
}

uint32_t Position(HANDLE file) { return SetFilePointer(file, 0, nullptr, FILE_CURRENT); }
}  // namespace

int main(int argc, char** argv) {
  const bool checkPositions = argc == 4 && std::strcmp(argv[1], "-c") == 0;
  if (argc != 3 && !checkPositions) {
    std::fprintf(stderr, "usage: red_extract [-c] LIBRARY DIR\n");
    return 2;
  }
  const char* libraryPath = argv[argc - 2];
  std::string dir = argv[argc - 1];
  if (!dir.empty() && dir.back() != '/') dir += '/';

  HANDLE library = INVALID_HANDLE_VALUE;
  EOpenFH(&library, libraryPath, 0, 0, "red_extract: the library");
  EndOnFault(Decompress(LoaderRequest(MODE_EXPAND | MODE_OPEN)));

  MemberHeader header = {};
  for (;;) {
    LibraryFault fault;
    int read = ReadMemberHeader(library, &header, "red_extract", &fault);
    if (read == kRecordEnd) break;
    if (read == kRecordFault) {
      char message[1000];
      LoaderFaultMessage(fault, message, sizeof message);
      FatalError(message);
    }
    if (read != kRecordRead) {
      std::fprintf(stderr, "red_extract: %s: no member record at %u\n", libraryPath,
                   Position(library) - 4);
      return 1;
    }
    const uint32_t dataStart = checkPositions ? Position(library) : 0;
    std::string path = dir + header.name;
    HANDLE output = INVALID_HANDLE_VALUE;
    EOpenFH(&output, path.c_str(), kOpenWrite | kOpenCreate | kOpenTruncate, 0,
            "red_extract: the output file");
    if (header.storageCode == kStorageStored) {
      ECopyFHLen(nullptr, library, libraryPath, output, path.c_str(), header.expandedSize,
                 "red_extract: copying");
    } else if (header.storageCode == kStorageCompressed) {
      DecompressRequest expand =
          LoaderExpandRequest(library, output, header.storedSize, header.expandedSize);
      expand.bufferClass = 100;
      EndOnFault(Decompress(expand));
    } else {
      std::fprintf(stderr, "red_extract: %s: member %s has storage code %u\n", libraryPath,
                   header.name, header.storageCode);
      return 1;
    }
    ECloseFHClear(&output, path.c_str(), "red_extract: the output file");
    if (checkPositions && Position(library) != dataStart + header.storedSize) {
      std::fprintf(stderr, "red_extract: %s: member %s left the library at %u, not %u\n",
                   libraryPath, header.name, Position(library), dataStart + header.storedSize);
      return 1;
    }
  }
  EndOnFault(Decompress(LoaderRequest(MODE_CLOSE)));
  ECloseFHClear(&library, libraryPath, "red_extract: the library");
  return 0;
}
