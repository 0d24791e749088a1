// Installer assembly and the member count text in a loader's data.
//
// The loader carries "0123456789" and a NUL in its initialised data; the
// packaging step may write the member count there as ten decimal digits. The
// text is found through the PE section table: the one place in a writable
// initialised-data section where those bytes stand.
#pragma once
#include <sys/stat.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "redtool/pack/fault_list.h"
#include "redtool/pack/library_writer.h"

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

// A loader read and judged, ready to be built on.
struct LoaderImage {
  std::string path;
  std::vector<uint8_t> bytes;
  uint64_t countAt = 0;  // where the count text stands, when the count is written
};

// Reads the loader once; everything that keeps it from being built on goes
// into faults (as unreadable): a file that cannot be read, the output itself
// (isOutput tells it by its stat), and without the count text when writeCount
// is set. nullopt when there is a fault.
std::optional<LoaderImage> ReadLoader(const std::string& path, bool writeCount,
                                      const std::function<bool(const struct stat&)>& isOutput,
                                      FaultList* faults);

// Writes an installer into out: the loader's bytes (with the member count
// written over its count text unless writeCount is false), then the library
// of the sources, looked at before (seen). The loader file is only read.
std::vector<PackedMember> WriteInstaller(OutputFile& out, const LoaderImage& loader,
                                         const std::vector<MemberSource>& sources,
                                         const std::vector<SeenSource>& seen, PackMethod method,
                                         bool writeCount, const PackProgress& progress,
                                         const std::optional<std::time_t>& sourceDateEpoch = {});
