// The files a library is packed from, read as they are.
//
// A member is what reading its file gives, to the end, whatever size the file
// reports. Each file is looked at once before anything is written (LookAtSources):
// what it is (only a regular file is packed, and a FIFO or device is never
// opened so that it could block), its size and its modification and change
// times. Every later read must meet the same file: its reads must end exactly
// at that size, and its size and times must be what they were when it was first
// looked at and when it was read to the end. A file that changed fails the run
// with a message that names it; it is never packed cut short or mixed.
//
// A file that reports a size of 0 may still hold data (/proc/self/status,
// /proc/cpuinfo): it is read whole when it is looked at, and its bytes are
// packed from memory, so that it is read only once.
#pragma once
#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "redtool/pack/fault_list.h"

// One file to pack: where it is, and the member name it gets.
struct MemberSource {
  std::string path;
  std::string name;
  // Where it was named, for messages: "LIST:LINE" for a list file's line,
  // empty for the command line.
  std::string origin = {};
  // The entry as written when it was split into PATH=NAME, else empty.
  std::string entry = {};
};

// Reads "PATH=NAME" (split at the last '=') or a plain path, whose own file
// name is then the member name.
MemberSource ParseMemberSource(const std::string& argument);

// "LIST:3: " where the source was named in a list file, "" otherwise.
std::string OriginOf(const MemberSource& source);

// "a FIFO", "a folder", ...: what a file that is not a regular file is.
std::string FileKind(mode_t mode);

// What a file was when it was looked at.
struct FileIdentity {
  dev_t dev = 0;
  ino_t ino = 0;
  uint64_t size = 0;
  struct timespec modified = {};
  struct timespec changed = {};
};
FileIdentity IdentityOf(const struct stat& st);

// The largest file that is read into memory because it reports a size of 0.
constexpr uint64_t kLargestUnsizedFile = 64u << 20;

// A source as LookAtSources saw it.
struct SeenSource {
  FileIdentity identity;
  // The bytes of a file that reported a size of 0; null for every other file.
  std::shared_ptr<const std::vector<uint8_t>> held;
  uint64_t Size() const { return held ? held->size() : identity.size; }
};

// Looks at every source before a byte is written, with a fault in faults for
// each file that cannot be opened or read, is no regular file or is 4 GiB or
// larger (unreadable), or is the output itself (a usage fault; isOutput tells
// it by its stat). Fills seen, one entry a source, for WriteLibrary.
void LookAtSources(const std::vector<MemberSource>& sources,
                   const std::function<bool(const struct stat&)>& isOutput,
                   std::vector<SeenSource>* seen, FaultList* faults);

// A source file open for reading, which must be the file that was seen.
// Failures throw RedtoolError naming the file.
class SourceFile {
 public:
  SourceFile(const MemberSource& source, const SeenSource& seen);
  ~SourceFile();
  SourceFile(const SourceFile&) = delete;
  SourceFile& operator=(const SourceFile&) = delete;

  uint64_t Size() const { return seen_.Size(); }
  // Exactly count more bytes; a file that ends sooner has changed.
  void ReadExactly(uint8_t* into, size_t count);
  // Once Size() bytes were read: the file ends there and is still the file
  // that was seen.
  void CheckEnd();
  const MemberSource& Source() const { return source_; }

 private:
  [[noreturn]] void Changed(const std::string& how) const;
  [[noreturn]] void Fail(const char* what) const;

  MemberSource source_;
  SeenSource seen_;
  int fd_ = -1;
  uint64_t read_ = 0;  // bytes given so far
};
