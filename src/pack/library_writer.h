// Writing a library: member after member, each record followed by its data,
// stored or compressed, read from its file in fixed-size chunks so that memory
// does not grow with a member's size.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "pack/output_file.h"

enum class PackMethod { kStore, kCompress };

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
};

// Told how many input bytes have been read so far, of how many in all.
using PackProgress = std::function<void(uint64_t done, uint64_t total)>;

// Checks every source before a byte is written: each name a valid member name
// (usage faults), no name twice without regard to case (usage fault), each
// path a readable regular file below 4 GiB, and a library that ends, counted
// from offset 0 of out at startOffset, below 4 GiB. Then writes the members.
std::vector<PackedMember> WriteLibrary(OutputFile& out, const std::vector<MemberSource>& sources,
                                       PackMethod method, const PackProgress& progress);
