// An output file written through a temporary file beside it: the named file
// appears, whole, only when Commit succeeds; a failed or interrupted run
// leaves whatever was there before. Failures throw RedtoolError naming the file and the system's reason.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "lh5enc/bit_writer.h"

class OutputFile : public ByteSink {
 public:
  // A new file gets newMode less the umask; a regular file that is replaced
  // keeps its mode. Anything else of that name is refused (a usage fault).
  explicit OutputFile(const std::string& path, mode_t newMode = 0666);
  ~OutputFile() override;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  void Write(const uint8_t* bytes, size_t count) override;
  uint64_t Position() const { return position_; }
  // Overwrites bytes already written, at an earlier position.
  void WriteAt(uint64_t position, const void* bytes, size_t count);
  // Drops everything from position on; writing goes on there.
  void TruncateTo(uint64_t position);
  // Makes the file appear under its name.
  void Commit();
  const std::string& Path() const { return path_; }

 private:
  void Drain();
  [[noreturn]] void Fail(const char* what) const;

  std::string path_;
  std::string temporary_;
  int fd_ = -1;
  int dirFd_ = -1;        // the folder, for the signal handler's removal
  int cleanupSlot_ = -1;  // the temporary file's place in the handler's table
  std::vector<uint8_t> buffer_;
  size_t used_ = 0;
  uint64_t position_ = 0;
  bool committed_ = false;
};
