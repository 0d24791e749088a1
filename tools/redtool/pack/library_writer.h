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

// kCompressFast: compressed with the encoder's fast setting (kLh5Fast).
enum class PackMethod { kStore, kCompress, kCompressFast };

// One file to pack: where it is, and the member name it gets.
struct MemberSource {
  std::string path;
  std::string name;
};

// Reads "PATH=NAME" (the name after the last '=') or a plain path, whose own
// file name is then the member name.
MemberSource ParseMemberSource(const std::string& argument);

// What was written for a member.
struct PackedMember {
  std::string name;
  uint32_t expandedSize;
  uint32_t storedSize;
  uint16_t storageCode;
  uint32_t dateTime;
  bool dateClamped;  // the file's time lay outside MS-DOS's dates
};

// Told how many input bytes have been read so far, of how many in all.
using PackProgress = std::function<void(uint64_t done, uint64_t total)>;

// Every fault of the sources' names, one text each: a name Windows cannot
// create or that is no 8.3 name, a name used twice without regard to case.
std::vector<std::string> MemberNameFaults(const std::vector<MemberSource>& sources);
// One message of one or more faults.
std::string JoinFaults(const std::vector<std::string>& faults);
// "a FIFO", "a folder", ...: what a file that is not a regular file is.
std::string FileKind(mode_t mode);

// Checks every source before a byte is written: the names (usage faults, all
// of them reported at once), each path a readable regular file below 4 GiB
// (a FIFO or device is never opened so that it could block), and a library
// that ends below 4 GiB. Then writes the members, each dated by MemberDate.
std::vector<PackedMember> WriteLibrary(OutputFile& out, const std::vector<MemberSource>& sources,
                                       PackMethod method, const PackProgress& progress,
                                       const std::optional<std::time_t>& sourceDateEpoch = {});
