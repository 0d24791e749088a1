#include "redtool/pack/output_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "redtool/pack/source_file.h"
#include "redtool/pending_file.h"
#include "redtool/redtool_error.h"
#include "redtool/shown_text.h"

namespace {
constexpr size_t kBufferBytes = 1 << 16;

// The umask can be read only by setting it, so it is set to 0 and put back at once. With a umask
// of 022, 0666 becomes 0644.
mode_t WithoutUmask(mode_t mode) {
  mode_t mask = umask(0);
  umask(mask);
  return mode & ~mask;
}
}  // namespace

OutputFile::OutputFile(const std::string& path, mode_t newMode)
    : path_(path), newMode_(WithoutUmask(newMode)), buffer_(kBufferBytes) {
  // "out/a.red" splits into "out/" and "a.red", and a bare "a.red" into "." and itself. The slash
  // stays with the folder, so that "/a.red" opens "/" and not an empty path; a path that ends in a
  // slash leaves an empty name.
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  name_ = path.substr(slash == std::string::npos ? 0 : slash + 1);
  dirFd_ = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd_ < 0) Fail("cannot create", errno);
  struct stat st;
  if (name_.empty() || LookAtTarget(&st)) {
    if (name_.empty() || !S_ISREG(st.st_mode)) {
      close(dirFd_);
      throw RedtoolError(ShownText(path) + ": refused as the output: it is " +
                             (name_.empty() ? std::string("a folder") : FileKind(st.st_mode)) +
                             "; only a regular file is replaced",
                         true);
    }
    hadTarget_ = true;
    target_ = st;
  }
  mode_ = hadTarget_ ? (target_.st_mode & 07777) : newMode_;
  try {
    file_ = std::make_unique<PendingFile>(dirFd_, name_, ShownText(path_), mode_);
  } catch (...) {
    // The destructor does not run when the constructor throws, so the folder is closed by hand.
    close(dirFd_);
    throw;
  }
}

OutputFile::~OutputFile() {
  file_.reset();  // removes the file unless it was committed
  if (dirFd_ >= 0) close(dirFd_);
}

void OutputFile::Fail(const char* what, int err) const {
  throw RedtoolError(ShownText(path_) + ": " + what + ": " + std::strerror(err));
}

// A symbolic link is reported as the link itself, not as what it points to, so callers can refuse
// it. Only ENOENT counts as a free name.
bool OutputFile::LookAtTarget(struct stat* st) const {
  if (fstatat(dirFd_, name_.c_str(), st, AT_SYMLINK_NOFOLLOW) == 0) return true;
  if (errno != ENOENT) Fail("cannot look at the file", errno);
  return false;
}

// Device and inode identify a file whatever path led to it, a hard link included.
bool OutputFile::Replaces(const struct stat& st) const {
  return hadTarget_ && st.st_dev == target_.st_dev && st.st_ino == target_.st_ino;
}

bool OutputFile::IsBeingWritten(const struct stat& st) const { return file_ && file_->Is(st); }

// Neither file need exist yet, so the folders are compared and not the files: "a.red" and
// "./a.red" are one place.
bool OutputFile::SamePlace(const OutputFile& other) const {
  struct stat mine, theirs;
  return name_ == other.name_ && fstat(dirFd_, &mine) == 0 && fstat(other.dirFd_, &theirs) == 0 &&
         mine.st_dev == theirs.st_dev && mine.st_ino == theirs.st_ino;
}

// One write may take only part of the bytes, hence the loop. A return of 0 sets no errno and is
// reported as a full disk.
void OutputFile::Drain() {
  size_t done = 0;
  while (done < used_) {
    ssize_t n = ::write(file_->Fd(), buffer_.data() + done, used_ - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) Fail("cannot write", n < 0 ? errno : ENOSPC);
    done += static_cast<size_t>(n);
  }
  used_ = 0;
}

void OutputFile::LimitSize(uint64_t largest, std::function<std::string()> why) {
  largest_ = largest;
  why_ = std::move(why);
}

// Before LimitSize is called largest_ is UINT64_MAX, which no end exceeds, so the unset why_ is
// not called.
void OutputFile::CheckLimit(uint64_t end) const {
  if (end > largest_) throw RedtoolError(ShownText(path_) + ": " + why_());
}

void OutputFile::Write(const uint8_t* bytes, size_t count) {
  CheckLimit(position_ + count);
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

// The buffer goes out first, or a later Drain could cover the patch with the old bytes. pwrite
// leaves the file offset alone, so appending goes on where it was.
void OutputFile::WriteAt(uint64_t position, const void* bytes, size_t count) {
  CheckLimit(position + count);
  Drain();
  const uint8_t* p = static_cast<const uint8_t*>(bytes);
  while (count > 0) {
    ssize_t n = ::pwrite(file_->Fd(), p, count, static_cast<off_t>(position));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) Fail("cannot write", n < 0 ? errno : ENOSPC);
    p += n;
    count -= static_cast<size_t>(n);
    position += static_cast<uint64_t>(n);
  }
}

void OutputFile::ReadAt(uint64_t position, void* bytes, size_t count) {
  Drain();
  uint8_t* p = static_cast<uint8_t*>(bytes);
  while (count > 0) {
    ssize_t n = ::pread(file_->Fd(), p, count, static_cast<off_t>(position));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) Fail("cannot read back", n < 0 ? errno : EIO);
    p += n;
    count -= static_cast<size_t>(n);
    position += static_cast<uint64_t>(n);
  }
}

// ftruncate does not move the file offset: without the seek the next Drain would write at the old
// end and leave a gap of zeros.
void OutputFile::TruncateTo(uint64_t position) {
  Drain();
  if (ftruncate(file_->Fd(), static_cast<off_t>(position)) != 0) Fail("cannot shorten", errno);
  if (lseek(file_->Fd(), static_cast<off_t>(position), SEEK_SET) < 0) Fail("cannot seek in", errno);
  position_ = position;
}

void OutputFile::Commit() {
  Drain();
  // Whole on the disk before it takes the name, and synced before the name
  // is looked at, so that nothing slow stands between the look and the link.
  if (fsync(file_->Fd()) != 0) Fail("cannot write", errno);
  // The name is looked at again, as late as can be: what took it meanwhile
  // is refused as it would have been at the start.
  for (int look = 0; look < 2; look++) {
    struct stat st;
    const bool taken = LookAtTarget(&st);
    if (taken && !S_ISREG(st.st_mode)) {
      throw RedtoolError(ShownText(path_) + ": refused as the output: it became " + FileKind(st.st_mode) +
                             " while the output was written; it was left as it is and nothing "
                             "was written; only a regular file is replaced",
                         true);
    }
    // A replaced file keeps its mode, whichever file the name holds now.
    const mode_t mode = taken ? (st.st_mode & 07777) : newMode_;
    if (mode != mode_) {
      if (fchmod(file_->Fd(), mode) != 0 || fsync(file_->Fd()) != 0) {
        Fail("cannot set the file's mode", errno);
      }
      mode_ = mode;
    }
    // With kNew, a name taken since the look gives EEXIST; the second round then checks what holds
    // it before replacing it.
    const int err = file_->Place(taken ? PendingFile::Placing::kReplace : PendingFile::Placing::kNew);
    if (err == 0) break;
    // A name that appeared since the look is looked at once more.
    if (err == EEXIST && !taken && look == 0) continue;
    Fail("cannot create", err);
  }
  if (const int err = file_->Close(); err != 0) Fail("cannot write", err);
  if (fsync(dirFd_) != 0) Fail("is in place, but its folder cannot be synced", errno);
}
