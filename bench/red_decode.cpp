// red_decode LIBRARY [ROUNDS]: decodes every compressed member of a .RED
// library into a sink that discards the chunks, ROUNDS times (default 5),
// with the loader's requests, and prints the best round's time and the output bytes of
// one round, and on x86 the round's count of the time-stamp counter per
// output byte (cycles at the counter's fixed rate). Decoding alone: no files
// are made, so that what is measured is the decoder (the bench also builds
// this for 32-bit x86 to compare the two).
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "decompress/decompress.h"
#include "fileio/fileio.h"
#include "library/records.h"
#include "winapi.h"

#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#define RED_DECODE_TSC 1
#endif

namespace {
// The chunks are dropped where they lie: decoding into memory, as a
// decoder's benchmark measures it.
bool Discard(void*, const uint8_t*, uint32_t) { return true; }

// One round: the bytes produced.
uint64_t DecodeAll(HANDLE library, const char* path) {
  ESeekFH(library, 0, kSeekBegin, path, "red_decode");
  uint64_t produced = 0;
  MemberHeader header = {};
  LibraryFault fault;
  while (ReadMemberHeader(library, &header, "red_decode", &fault) == kRecordRead) {
    if (header.storageCode == kStorageCompressed) {
      DecompressRequest expand =
          LoaderExpandRequest(library, INVALID_HANDLE_VALUE, header.storedSize, header.expandedSize);
      expand.sink.write = Discard;
      const DecompressResult result = Decompress(expand);
      if (result.status != DecompressStatus::kDone) {
        std::fprintf(stderr, "red_decode: %s: member %s: decompressor condition %u\n", path,
                     header.name, result.fault.code);
        std::exit(1);
      }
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
  EOpenFH(&library, argv[1], 0, 0, "red_decode: the library");
  DecompressRequest open = LoaderRequest(MODE_EXPAND | MODE_OPEN);
  open.bufferClass = 200;
  Decompress(open);
  double best = 1e30;
  uint64_t bestTicks = 0;
  uint64_t produced = 0;
  for (int i = 0; i < rounds; ++i) {
    const auto start = std::chrono::steady_clock::now();
#if defined(RED_DECODE_TSC)
    const uint64_t startTicks = __rdtsc();
#endif
    produced = DecodeAll(library, argv[1]);
#if defined(RED_DECODE_TSC)
    const uint64_t ticks = __rdtsc() - startTicks;
#else
    const uint64_t ticks = 0;
#endif
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    if (took.count() < best) {
      best = took.count();
      bestTicks = ticks;
    }
  }
  std::printf("%.6f seconds, %llu bytes, %.1f MB/s", best,
              static_cast<unsigned long long>(produced), produced / best / 1e6);
  if (bestTicks != 0) std::printf(", %.2f counter cycles per byte", double(bestTicks) / produced);
  std::printf("\n");
  return 0;
}
