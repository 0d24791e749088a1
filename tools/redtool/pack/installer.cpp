#include "redtool/pack/installer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "format/count_text_place_host.h"
#include "redtool/redtool_error.h"

std::optional<LoaderImage> ReadLoader(const std::string& path, bool writeCount,
                                      const std::function<bool(const struct stat&)>& isOutput,
                                      FaultList* faults) {
  auto fault = [&](const std::string& text) {
    faults->Add(FaultKind::kUnreadable, text);
    return std::nullopt;
  };
  // Opened without waiting, in case it is a FIFO.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return fault(path + ": cannot open the loader: " + std::strerror(errno));
  LoaderImage loader{path, {}, 0};
  struct stat st;
  std::string refused;
  if (fstat(fd, &st) != 0) {
    refused = path + ": cannot read the loader: " + std::strerror(errno);
  } else if (!S_ISREG(st.st_mode)) {
    refused = path + ": cannot open the loader: it is " + FileKind(st.st_mode) +
              ", not a file (give --loader TARVEX.EXE)";
  } else if (isOutput && isOutput(st)) {
    refused = path + ": the loader is the output file itself; the loader file is never changed";
  } else {
    uint8_t chunk[1 << 16];
    for (;;) {
      ssize_t n = read(fd, chunk, sizeof chunk);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) refused = path + ": cannot read the loader: " + std::strerror(errno);
      if (n <= 0) break;
      loader.bytes.insert(loader.bytes.end(), chunk, chunk + n);
    }
  }
  close(fd);
  if (!refused.empty()) return fault(refused);
  if (writeCount) {
    if (LoaderDataRanges(loader.bytes.data(), loader.bytes.size()).empty()) {
      return fault(path + ": not a loader: no PE file with initialised data");
    }
    std::vector<uint64_t> found = FindCountTextAsBuilt(loader.bytes.data(), loader.bytes.size());
    if (found.size() != 1) {
      return fault(path + ": the member count text \"" + kCountTextAsBuilt + "\" occurs " +
                   std::to_string(found.size()) +
                   " times in the loader's initialised data, not once (use --no-count to build "
                   "without a count)");
    }
    loader.countAt = found[0];
  }
  return loader;
}

std::vector<PackedMember> WriteInstaller(OutputFile& out, const LoaderImage& loader,
                                         const std::vector<MemberSource>& sources,
                                         const std::vector<SeenSource>& seen, PackMethod method,
                                         bool writeCount, const PackProgress& progress,
                                         const std::optional<std::time_t>& sourceDateEpoch) {
  out.Write(loader.bytes.data(), loader.bytes.size());
  std::vector<PackedMember> packed = WriteLibrary(out, sources, seen, method, progress, sourceDateEpoch);
  if (writeCount) {
    char text[kCountTextChars];
    WriteCountText(static_cast<uint32_t>(packed.size()), text);
    out.WriteAt(loader.countAt, text, kCountTextChars);
  }
  return packed;
}
