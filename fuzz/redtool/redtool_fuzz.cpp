// Fuzz target: redtool's reading of an input file. The bytes are the file (an
// installer or a .RED library); it is opened, its library found the way the
// loader finds it, every record read and every member of modest size decoded
// to nowhere, as `redtool test` does. Every refusal must come back as a
// PackError with its message, never as a crash, a leak or a hang.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "library_reader.h"
#include "pack/member_name.h"
#include "redtool/pack_error.h"

namespace {

// Members that would expand beyond this are only listed, so that each input
// runs briefly.
constexpr uint32_t kMostExpanded = 1u << 20;

int inputFile = -1;
int sink = -1;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (inputFile < 0) {
    inputFile = memfd_create("redtool-fuzz", 0);
    sink = open("/dev/null", O_WRONLY);
  }
  ftruncate(inputFile, 0);
  for (size_t done = 0; done < size;) {
    ssize_t n = pwrite(inputFile, data + done, size - done, static_cast<off_t>(done));
    if (n <= 0) return 0;
    done += static_cast<size_t>(n);
  }
  const std::string path = "/proc/self/fd/" + std::to_string(inputFile);
  try {
    LibraryReader reader(path);
    for (const LibraryMember& m : reader.ReadMembers()) {
      MemberNameFault(m.header.name);
      if (m.header.expandedSize <= kMostExpanded) reader.Expand(m, sink, "/dev/null", nullptr, 0);
    }
  } catch (const PackError& e) {
    if (e.what()[0] == '\0') __builtin_trap();  // every refusal says why
  }
  return 0;
}
