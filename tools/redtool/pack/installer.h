// Installer assembly: the loader's bytes with the member count written over
// its count text (format/count_text.h), then the library.
#pragma once
#include <sys/stat.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "redtool/pack/fault_list.h"
#include "redtool/pack/library_writer.h"

// A loader read and judged, ready to be built on.
struct LoaderImage {
  std::string path;
  std::vector<uint8_t> bytes;  // the whole file
  uint64_t countAt = 0;        // where the count text stands, when the count is written
  // A signed loader: its signature would not cover the library after it, so
  // the installer takes the image alone, its header's certificate entry set
  // to 0 (unsigned), to be signed when finished.
  bool signed_ = false;
  uint64_t imageBytes = 0;   // the bytes written: the whole file, or the image before its signature
  uint64_t certificateEntryAt = 0;
};

// Reads the loader once and judges it; everything that keeps it from being
// built on goes into faults as unreadable, and the result is then nullopt.
// The loader must be bare: a PE file whose bytes end with its last section
// (or with a signature's certificate table after it), in which the loader's
// own search finds no library, since the loader stops at the first library it
// finds; it must not be the output itself (isOutput tells it by its stat).
// With writeCount it must carry the count text as built, once; without, its
// count text must give no count, which the loader would otherwise hold the
// new library to. A signed loader is bare too; its signature is left out.
std::optional<LoaderImage> ReadLoader(const std::string& path, bool writeCount,
                                      const std::function<bool(const struct stat&)>& isOutput,
                                      FaultList* faults);

// Empty when the loader's own search, run over an installer whose loader
// image is image, finds the library right after it; else what the search
// makes of the bytes in the image that it takes for a member record, to
// follow "... holds bytes that".
std::string MisplacedLibrary(const std::vector<uint8_t>& image);

// Writes an installer into out: the loader's bytes (with the member count
// written over its count text unless writeCount is false), then the library
// of the sources, looked at before (seen); the PE checksum is that of the
// whole file. The loader file is only read.
std::vector<PackedMember> WriteInstaller(OutputFile& out, const LoaderImage& loader,
                                         const std::vector<MemberSource>& sources,
                                         const std::vector<SeenSource>& seen, PackMethod method,
                                         bool writeCount, const PackProgress& progress,
                                         const std::optional<std::time_t>& sourceDateEpoch = {});
