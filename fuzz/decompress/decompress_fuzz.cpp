// Fuzz target: a member record followed by stored data.
//
// Input: one settings byte, then the bytes of a library file (a 41-byte member
// record and the member's stored data). The settings decide the context text
// of the record reader and whether the record's check value is made right
// first (a fuzzer would rarely find a good CRC by itself).
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

#include "library/records.h"
#include "support/fatal_escape.h"
#include "winapi.h"

namespace {
enum Settings : uint8_t {
  kFixRecordCheck = 0x01,  // compute the record's check value
  kWithContext = 0x02,     // read the record with a context text
};

int inputFile = -1;  // one memory file, rewritten for every input

HANDLE AsHandle(int fd) { return reinterpret_cast<HANDLE>(static_cast<intptr_t>(fd)); }

void PutInput(const uint8_t* data, size_t size) {
  if (inputFile < 0) inputFile = memfd_create("fuzz-input", 0);
  ftruncate(inputFile, 0);
  for (size_t done = 0; done < size;) {
    ssize_t n = pwrite(inputFile, data + done, size - done, static_cast<off_t>(done));
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  lseek(inputFile, 0, SEEK_SET);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static uint8_t file[1 << 20];
  const uint8_t settings = data[0];
  size_t fileSize = size - 1 < sizeof file ? size - 1 : sizeof file;
  std::memcpy(file, data + 1, fileSize);
  if ((settings & kFixRecordCheck) && fileSize >= kMemberRecordSize) {
    uint16_t crc = 0xFFFF;
    Crc16Update(&crc, file + 2, kMemberRecordSize - 4);
    file[39] = static_cast<uint8_t>(crc >> 8);
    file[40] = static_cast<uint8_t>(crc);
  }
  PutInput(file, fileSize);

  if (FUZZ_FATAL_LANDED()) return 0;
  MemberHeader header = {};
  ReadMemberHeader(AsHandle(inputFile), &header, (settings & kWithContext) ? "fuzz" : nullptr);
  return 0;
}
