// Fuzz target: the grammar of a list file (@LIST). The bytes are the file;
// ListEntries splits them into entries. Besides the sanitizers, what it gives
// must be what a plain reading of the grammar gives, line by line: the lines
// split at each line feed, a UTF-8 byte-order mark skipped before the first,
// one carriage return taken off each line's end, lines that are empty, only
// blanks and tabs, or begin with '#' passed over, and a line that holds a NUL
// refused as a fault (the only faults there are).
#include <cstdint>
#include <string>
#include <vector>

#include "redtool/pack/fault_list.h"
#include "redtool/pack/member_plan.h"
#include "redtool/redtool_error.h"

namespace {

// The grammar read plainly, a byte at a time.
std::vector<ListEntry> Plainly(const std::string& bytes, bool* refused) {
  std::vector<ListEntry> entries;
  std::string line;
  unsigned number = 1;
  size_t start = bytes.rfind("\xEF\xBB\xBF", 0) == 0 ? 3 : 0;
  auto end = [&] {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    bool blank = true, nul = false;
    for (char c : line) {
      blank = blank && (c == ' ' || c == '\t');
      nul = nul || c == '\0';
    }
    if (nul) *refused = true;
    else if (!blank && line[0] != '#') entries.push_back({number, line});
    line.clear();
    number++;
  };
  for (size_t i = start; i < bytes.size(); i++) {
    if (bytes[i] == '\n') end();
    else line += bytes[i];
  }
  if (start < bytes.size() && bytes.back() != '\n') end();
  return entries;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  FaultList faults;
  const std::vector<ListEntry> entries = ListEntries(bytes, "L.LST", &faults);
  bool expectRefused = false;
  const std::vector<ListEntry> expected = Plainly(bytes, &expectRefused);
  if (entries.size() != expected.size()) __builtin_trap();
  for (size_t i = 0; i < entries.size(); i++) {
    if (entries[i].line != expected[i].line || entries[i].text != expected[i].text) __builtin_trap();
  }
  bool refused = false;
  try {
    faults.Settle(false);
  } catch (const RedtoolError&) {
    refused = true;
  }
  if (refused != expectRefused) __builtin_trap();
  return 0;
}
