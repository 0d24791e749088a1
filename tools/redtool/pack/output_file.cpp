#include "redtool/pack/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "redtool/interrupt_cleanup.h"
#include "redtool/pack/library_writer.h"
#include "redtool/redtool_error.h"
#include "redtool/shown_text.h"

namespace {
constexpr size_t kBufferBytes = 1 << 16;
}

OutputFile::OutputFile(const std::string& path, mode_t newMode)
    : path_(path), buffer_(kBufferBytes) {
  // Only a regular file is ever replaced: the rename would put a file in the
  // place of a device node, a FIFO or a symbolic link, and cannot replace a
  // folder. Each is refused and left as it is.
  struct stat st;
  mode_t mode;
  if (lstat(path.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode)) {
      throw RedtoolError(ShownText(path) + ": refused as the output: it is " + FileKind(st.st_mode) +
                          "; only a regular file is replaced",
                      true);
    }
    mode = st.st_mode & 07777;  // a replaced file keeps its permissions
  } else {
    mode_t mask = umask(0);
    umask(mask);
    mode = newMode & ~mask;
  }
  // The temporary file is named for the target (shortened, so that the
  // signal handler's table holds its name) and lies in the same folder.
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  dirFd_ = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd_ < 0) Fail("cannot create");
  const std::string base = path.substr(slash == std::string::npos ? 0 : slash + 1);
  temporary_ = (slash == std::string::npos ? "" : folder) + base.substr(0, 32) + ".partial-XXXXXX";
  std::vector<char> name(temporary_.begin(), temporary_.end());
  name.push_back('\0');
  fd_ = mkstemp(name.data());
  if (fd_ < 0) Fail("cannot create");
  temporary_ = name.data();
  cleanupSlot_ = AddInterruptCleanup(dirFd_, temporary_.substr(temporary_.rfind('/') + 1));
  // mkstemp makes the file private.
  fchmod(fd_, mode);
}

OutputFile::~OutputFile() {
  if (fd_ >= 0) close(fd_);
  if (!committed_) unlink(temporary_.c_str());
  RemoveInterruptCleanup(cleanupSlot_);
  if (dirFd_ >= 0) close(dirFd_);
}

void OutputFile::Fail(const char* what) const {
  throw RedtoolError(ShownText(path_) + ": " + what + ": " + std::strerror(errno));
}

void OutputFile::Drain() {
  size_t done = 0;
  while (done < used_) {
    ssize_t n = ::write(fd_, buffer_.data() + done, used_ - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) Fail("cannot write");
    done += static_cast<size_t>(n);
  }
  used_ = 0;
}

void OutputFile::Write(const uint8_t* bytes, size_t count) {
  while (count > 0) {
    size_t take = std::min(count, buffer_.size() - used_);
    std::memcpy(buffer_.data() + used_, bytes, take);
    used_ += take;
    bytes += take;
    count -= take;
    position_ += take;
    if (used_ == buffer_.size()) Drain();
  }
}

void OutputFile::WriteAt(uint64_t position, const void* bytes, size_t count) {
  Drain();
  const uint8_t* p = static_cast<const uint8_t*>(bytes);
  while (count > 0) {
    ssize_t n = ::pwrite(fd_, p, count, static_cast<off_t>(position));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) Fail("cannot write");
    p += n;
    count -= static_cast<size_t>(n);
    position += static_cast<uint64_t>(n);
  }
}

void OutputFile::TruncateTo(uint64_t position) {
  Drain();
  if (ftruncate(fd_, static_cast<off_t>(position)) != 0) Fail("cannot shorten");
  if (lseek(fd_, static_cast<off_t>(position), SEEK_SET) < 0) Fail("cannot seek in");
  position_ = position;
}

void OutputFile::Commit() {
  Drain();
  if (close(fd_) != 0) {
    fd_ = -1;
    Fail("cannot write");
  }
  fd_ = -1;
  if (rename(temporary_.c_str(), path_.c_str()) != 0) Fail("cannot create");
  committed_ = true;
  RemoveInterruptCleanup(cleanupSlot_);
  cleanupSlot_ = -1;
}
