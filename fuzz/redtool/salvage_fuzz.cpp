// Fuzz target: the salvaging walk of `redtool extract --keep-going`, which
// reads damaged and truncated files on purpose. The bytes are the file; the
// walk must come back with members, faults or a RedtoolError, never a crash, a
// leak or a hang, and what it hands on must be sound: members in library
// order, none overlapping the one before, each whole inside the file, and
// every fault a message. Members of modest size are decoded to nowhere, as
// extract decodes them, each refusal a RedtoolError.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "redtool/read/library_reader.h"
#include "redtool/redtool_error.h"
#include "support/input_file.h"

namespace {

constexpr uint32_t kMostExpanded = 1u << 20;

int sink = -1;

void CheckMessage(const RedtoolError& e) {
  if (e.what()[0] == '\0') __builtin_trap();  // every refusal says why
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (sink < 0) sink = open("/dev/null", O_WRONLY);
  const std::string path = InputAsFile(data, size);
  if (path.empty()) return 0;
  try {
    LibraryReader reader(path);
    reader.FrontDamage();
    std::vector<std::string> faults;
    const std::vector<LibraryMember> members = reader.ReadMembersSalvaging(&faults);
    for (const std::string& fault : faults) {
      if (fault.empty()) __builtin_trap();
    }
    uint64_t end = 0;
    uint32_t place = 0;
    for (const LibraryMember& m : members) {
      const uint64_t dataEnd = m.recordAt + kMemberRecordSize + m.header.storedSize;
      if (m.recordAt < end || m.index <= place || dataEnd > size) std::abort();
      end = dataEnd;
      place = m.index;
    }
    for (const LibraryMember& m : members) {
      if (m.header.expandedSize > kMostExpanded) continue;
      try {
        reader.Expand(m, sink, "/dev/null", nullptr, 0);
      } catch (const RedtoolError& e) {
        CheckMessage(e);
      }
    }
  } catch (const RedtoolError& e) {
    CheckMessage(e);
  }
  return 0;
}
