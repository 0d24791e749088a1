// Installer assembly and the member count text in a loader's data.
//
// The loader carries "0123456789" and a NUL in its initialised data; the
// packaging step may write the member count there as ten decimal digits. The
// text is found through the PE section table: the one place in a writable
// initialised-data section where those bytes stand.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "redtool/pack/library_writer.h"
#include "redtool/pack/resources.h"

constexpr char kCountTextAsBuilt[] = "0123456789";
constexpr unsigned kCountTextDigits = 10;

// A file's writable initialised-data sections, as ranges of file offsets.
// Empty when the bytes are not a PE file.
struct FileRange {
  uint64_t begin, end;
};
std::vector<FileRange> InitialisedDataRanges(const std::vector<uint8_t>& image);
std::vector<FileRange> InitialisedDataRanges(const uint8_t* image, size_t size);

// Offsets of every "0123456789" followed by a NUL inside those ranges.
std::vector<uint64_t> FindCountText(const std::vector<uint8_t>& image);

// The member count an installer carries: the one run of ten digits followed by
// a NUL in its initialised data, converted; nullopt when there is none or more
// than one, or when it reads 123456789 (no count). headSize bytes of the file.
std::optional<int64_t> ReadInstallerCount(const uint8_t* head, size_t headSize);

// Builds an installer, executable (0755 less the umask): the
// loader's bytes (its resources rebuilt to carry what resources holds, and
// the count written over its count text unless writeCount is false), then the
// library; the PE checksum is that of the whole file. The loader file is
// only read.
std::vector<PackedMember> WriteInstaller(const std::string& loaderPath, const std::string& outPath,
                                         const std::vector<MemberSource>& sources,
                                         PackMethod method, bool writeCount,
                                         const PackProgress& progress,
                                         const std::optional<std::time_t>& sourceDateEpoch = {},
                                         const InstallerResources& resources = {});
