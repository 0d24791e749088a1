// An output file that appears under its name only when it is whole. Its
// folder is opened once, at the start, and everything after goes through that
// descriptor; the bytes go into a PendingFile there (unnamed where the file
// system allows it), and Commit puts it in place. A failed or interrupted run
// leaves whatever the name held.
//
// Only a regular file is ever replaced: a rename would put a file in the place
// of a device node, a FIFO or a symbolic link, and cannot replace a folder.
// The name is looked at when the output is opened and again just before the
// file takes it; anything but a regular file found either time is refused and
// left as it is. The new file is synced before it takes the name and the
// folder after, so that a crash leaves the old file or the whole new one.
// Failures throw RedtoolError naming the file and the system's reason.
#pragma once
#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "lh5enc/bit_writer.h"

class PendingFile;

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
  // Reads back count bytes written so far, from position on.
  void ReadAt(uint64_t position, void* bytes, size_t count);
  // Drops everything from position on; writing goes on there.
  void TruncateTo(uint64_t position);
  // From now on the file may not grow past largest bytes: a write that would
  // make it longer throws RedtoolError with the path and what why() says.
  void LimitSize(uint64_t largest, std::function<std::string()> why);
  // Makes the file appear under its name.
  void Commit();
  const std::string& Path() const { return path_; }
  // True when st is the file that the name held when the output was opened,
  // which the output would replace.
  bool Replaces(const struct stat& st) const;
  // True when st is the file being written, under its temporary name.
  bool IsBeingWritten(const struct stat& st) const;
  // True when both outputs would take one name in one folder.
  bool SamePlace(const OutputFile& other) const;

 private:
  void Drain();
  void CheckLimit(uint64_t end) const;
  [[noreturn]] void Fail(const char* what, int err) const;
  // What the name holds now: false when nothing, else its stat in *st.
  bool LookAtTarget(struct stat* st) const;

  std::string path_;
  std::string name_;   // the last component of path_, inside the folder
  int dirFd_ = -1;     // the folder, held from the start
  mode_t newMode_;     // for a file that replaces nothing, the umask applied
  mode_t mode_;        // the mode the file has now
  bool hadTarget_ = false;
  struct stat target_ {};  // the regular file the name held at the start
  std::unique_ptr<PendingFile> file_;
  std::vector<uint8_t> buffer_;
  size_t used_ = 0;
  uint64_t position_ = 0;
  uint64_t largest_ = UINT64_MAX;  // bytes the file may hold
  std::function<std::string()> why_;
};
