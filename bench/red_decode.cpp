// red_decode LIBRARY [ROUNDS]: decodes every compressed member of a .RED
// library into a discarding output, ROUNDS times (default 5), with the
// loader's requests, and prints the best round's time and the output bytes of
// one round. Decoding alone: no files are made, so that what is measured is
// the decoder (the bench also builds this for 32-bit x86 to compare the two).
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "decompress/decompress.h"
#include "fileio/fileio.h"
#include "library/records.h"
#include "winapi.h"

namespace {
// One round: the bytes produced.
uint64_t DecodeAll(HANDLE library, HANDLE sink, const char* path) {
  ESeekFH(library, 0, kSeekBegin, path, "red_decode");
  uint64_t produced = 0;
  MemberHeader header = {};
  while (ReadMemberHeader(library, &header, "red_decode") == kRecordRead) {
    if (header.storageCode == kStorageCompressed) {
      Decompress(LoaderExpandRequest(library, sink, header.storedSize, header.expandedSize));
      produced += header.expandedSize;
    } else {
      ESeekFH(library, header.storedSize, kSeekCurrent, path, "red_decode");
    }
  }
  return produced;
}
}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: red_decode LIBRARY [ROUNDS]\n");
    return 2;
  }
  const int rounds = argc == 3 ? std::atoi(argv[2]) : 5;
  HANDLE library = INVALID_HANDLE_VALUE;
  HANDLE sink = INVALID_HANDLE_VALUE;
  EOpenFH(&library, argv[1], 0, 0, "red_decode: the library");
  EOpenFH(&sink, "/dev/null", kOpenWrite, 0, "red_decode: the output");
  DecompressRequest open = LoaderRequest(MODE_EXPAND | MODE_OPEN);
  open.bufferClass = 200;
  Decompress(open);
  double best = 1e30;
  uint64_t produced = 0;
  for (int i = 0; i < rounds; ++i) {
    const auto start = std::chrono::steady_clock::now();
    produced = DecodeAll(library, sink, argv[1]);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    if (took.count() < best) best = took.count();
  }
  std::printf("%.6f seconds, %llu bytes, %.1f MB/s\n", best,
              static_cast<unsigned long long>(produced), produced / best / 1e6);
  return 0;
}
