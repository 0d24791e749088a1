// libtarvex from an input in memory: the walk, every member read into a sink
// and tested, the archive closed. Each fault must be a result with a text; a
// read must give exactly the member's expanded size.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "libtarvex/tarvex.h"

namespace {
struct Counted {
  uint64_t bytes = 0;
};

int Count(void* context, const void*, size_t count) {
  static_cast<Counted*>(context)->bytes += count;
  return 0;
}

void Check(bool holds) {
  if (!holds) std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tarvex_archive* archive = nullptr;
  tarvex_options options = {size > 0 && (data[0] & 1) ? 932u : 0u};
  const tarvex_result opened = tarvex_open_memory(data, size, &options, &archive);
  Check(archive != nullptr);
  if (opened != TARVEX_OK) {
    Check(tarvex_fault_text(archive)[0] != '\0' || opened == TARVEX_READ_FAILED);
    tarvex_close(archive);
    return 0;
  }
  tarvex_member m;
  tarvex_result r;
  unsigned members = 0;
  while ((r = tarvex_next_member(archive, &m)) == TARVEX_OK && members++ < 64) {
    Check(std::strlen(m.name) < sizeof m.name && std::strlen(m.name_utf8) < sizeof m.name_utf8);
    Counted counted;
    const tarvex_result read = tarvex_read_member(archive, &m, Count, &counted);
    if (read == TARVEX_OK) Check(counted.bytes == m.expanded_size);
    else Check(tarvex_fault_text(archive)[0] != '\0');
    Check(tarvex_test_member(archive, &m) == read);
  }
  Check(r == TARVEX_OK || r == TARVEX_END || tarvex_fault_text(archive)[0] != '\0');
  tarvex_close(archive);
  return 0;
}
