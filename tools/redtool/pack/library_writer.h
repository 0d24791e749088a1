// Writing a library: member after member, each record followed by its data,
// stored or compressed, read from its file in fixed-size chunks so that memory
// does not grow with a member's size.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <optional>
#include <functional>
#include <string>
#include <vector>

#include "redtool/pack/output_file.h"
#include "redtool/pack/pack_options.h"
#include "redtool/pack/source_file.h"

// What was written for a member.
struct PackedMember {
  std::string name;
  uint32_t expandedSize;
  uint32_t storedSize;
  uint16_t storageCode;
  uint32_t dateTime;
  bool dateClamped;   // the date lay outside MS-DOS's dates and was clamped
  bool dateFromEpoch;  // the date is SOURCE_DATE_EPOCH's, not the file's
};

// Told how many input bytes have been read so far, of how many in all.
using PackProgress = std::function<void(uint64_t done, uint64_t total)>;

// The largest size of a file that holds a library: the loader's sizes and
// positions are 32-bit.
constexpr uint64_t kLargestLibraryEnd = 0xFFFFFFFFu;

// Writes the members, each dated by MemberDate, after the sources were looked
// at (LookAtSources: seen holds one entry a source) and their names checked.
// Each member is read as it is (source_file.h). The 4 GiB limit is checked on
// the library as it is written; with kStore, where it is known exactly, before.
std::vector<PackedMember> WriteLibrary(OutputFile& out, const std::vector<MemberSource>& sources,
                                       const std::vector<SeenSource>& seen, PackMethod method,
                                       const PackProgress& progress,
                                       const std::optional<std::time_t>& sourceDateEpoch);
// The same for sources not yet looked at: their names and files are checked
// first, and every fault is one RedtoolError.
std::vector<PackedMember> WriteLibrary(OutputFile& out, const std::vector<MemberSource>& sources,
                                       PackMethod method, const PackProgress& progress,
                                       const std::optional<std::time_t>& sourceDateEpoch = {});
