/*
 * Reads the files to be packed and checks that each stays the same file from the first look to the
 * last byte. LookAtSources opens the sources in turn, records their identity and holds the bytes
 * of those that report a size of 0. A SourceFile built from such a record then serves the bytes,
 * from memory or from the file opened again; its caller reads Size() bytes through ReadExactly and
 * ends with CheckEnd. The first pass collects faults in a list, the second throws.
 */
#include "redtool/pack/source_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "redtool/member_name.h"
#include "redtool/redtool_error.h"
#include "redtool/shown_text.h"

namespace {

constexpr uint64_t kFourGiB = uint64_t{1} << 32;

bool SameTime(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// How a file differs from what it was, in words; empty when it does not.
std::string Difference(const FileIdentity& was, const FileIdentity& now) {
  // Device and inode come first, since the rest says nothing once the name leads to another file.
  // The change time catches an edit whose modification time was set back; a chmod alters it too
  // and so also counts as a change.
  if (was.dev != now.dev || was.ino != now.ino) return "another file took its name";
  if (was.size != now.size) {
    return "its size went from " + std::to_string(was.size) + " to " + std::to_string(now.size) + " bytes";
  }
  if (!SameTime(was.modified, now.modified)) return "its modification time changed";
  if (!SameTime(was.changed, now.changed)) return "its change time (ctime) changed";
  return "";
}

std::string Place(const MemberSource& s) { return OriginOf(s) + ShownText(s.path); }

// The source's file opened for reading, or a fault text. A FIFO or a device
// is refused before it is opened, and the open does not wait, in case one
// takes a regular file's place meanwhile: an open for reading of a FIFO blocks
// until a writer comes.
int OpenRegular(const MemberSource& s, struct stat* st, std::string* fault) {
  auto failed = [&](const char* what) {
    const int err = errno;
    // "a=b=c" is split into the path "a=b" and the name "c". Where the file is really called
    // "a=b=c", only a message that shows the split explains the failure.
    if (err == ENOENT && !s.entry.empty()) {
      *fault = OriginOf(s) + "\"" + ShownText(s.entry) + "\" was split at its last '=' into the file \"" +
               ShownText(s.path) + "\" and the member name \"" + ShownText(s.name) +
               "\", and there is no file \"" + ShownText(s.path) + "\"";
    } else {
      *fault = Place(s) + ": " + what + ": " + std::strerror(err);
    }
    return -1;
  };
  auto notRegular = [&] {
    *fault = Place(s) + ": not a regular file (" + FileKind(st->st_mode) + "); only regular files are packed";
    return -1;
  };
  if (stat(s.path.c_str(), st) != 0) return failed("cannot open");
  if (!S_ISREG(st->st_mode)) return notRegular();
  const int fd = open(s.path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return failed("cannot open");
  // The descriptor is looked at again because the name may have come to lead elsewhere since the
  // stat above. O_NONBLOCK was meant for the open alone and is cleared for the reads.
  if (fstat(fd, st) != 0 || !S_ISREG(st->st_mode) ||
      fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
    // close may overwrite errno, which failed still needs.
    const int err = errno;
    close(fd);
    errno = err;
    return S_ISREG(st->st_mode) ? failed("cannot read") : notRegular();
  }
  return fd;
}

// The whole of a file that reports no size, or a fault text.
std::shared_ptr<std::vector<uint8_t>> ReadUnsized(const MemberSource& s, int fd,
                                                  const FileIdentity& seen, std::string* fault) {
  // Reads until read returns 0, since the reported size is no guide. An empty file gives an empty
  // vector and not null, so held is set for it too.
  auto bytes = std::make_shared<std::vector<uint8_t>>();
  uint8_t chunk[1 << 16];
  for (;;) {
    ssize_t n = read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *fault = Place(s) + ": cannot read: " + std::strerror(errno);
      return nullptr;
    }
    if (n == 0) break;
    bytes->insert(bytes->end(), chunk, chunk + n);
    // Tested after each chunk, so the buffer grows at most 64 KiB past the limit; exactly 64 MiB
    // still passes.
    if (bytes->size() > kLargestUnsizedFile) {
      *fault = Place(s) + ": it reports a size of 0 but holds more than " +
               std::to_string(kLargestUnsizedFile >> 20) +
               " MiB; copy it to a regular file to pack it";
      return nullptr;
    }
  }
  struct stat st;
  std::string how = fstat(fd, &st) != 0 ? std::string("it cannot be looked at again")
                                        : Difference(seen, IdentityOf(st));
  if (!how.empty()) {
    *fault = Place(s) + ": the file changed while it was packed: " + how;
    return nullptr;
  }
  return bytes;
}

}  // namespace

MemberSource ParseMemberSource(const std::string& argument) {
  // Splitting at the last '=' lets a path hold one, but not a member name given this way. An
  // argument that ends in '=' gets an empty name, not the file's own.
  size_t eq = argument.rfind('=');
  if (eq != std::string::npos) return {argument.substr(0, eq), argument.substr(eq + 1), "", argument};
  return {argument, BaseName(argument)};
}

std::string OriginOf(const MemberSource& source) {
  return source.origin.empty() ? "" : ShownText(source.origin) + ": ";
}

std::string FileKind(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISLNK(mode)) return "a symbolic link";
  return "not a regular file";
}

FileIdentity IdentityOf(const struct stat& st) {
  return {st.st_dev, st.st_ino, static_cast<uint64_t>(st.st_size), st.st_mtim, st.st_ctim};
}

void LookAtSources(const std::vector<MemberSource>& sources,
                   const std::function<bool(const struct stat&)>& isOutput,
                   std::vector<SeenSource>* seen, FaultList* faults) {
  // Entries match sources by index. One whose file could not be opened stays at its defaults, so
  // an entry alone does not show that its source is usable.
  seen->assign(sources.size(), {});
  for (size_t i = 0; i < sources.size(); i++) {
    const MemberSource& s = sources[i];
    struct stat st;
    std::string fault;
    const int fd = OpenRegular(s, &st, &fault);
    if (fd < 0) {
      faults->Add(FaultKind::kUnreadable, fault);
      continue;
    }
    SeenSource& it = (*seen)[i];
    it.identity = IdentityOf(st);
    // Tested before the size, as an output file of 0 bytes would otherwise be read like any empty
    // source.
    if (isOutput && isOutput(st)) {
      faults->Add(FaultKind::kUsage, Place(s) + ": is the output file itself; it cannot be packed into itself");
    } else if (it.identity.size >= kFourGiB) {
      fault = Place(s) + ": the file is 4 GiB or larger; a member holds less than 4 GiB";
    } else if (it.identity.size == 0) {
      it.held = ReadUnsized(s, fd, it.identity, &fault);
    }
    close(fd);
    if (!fault.empty()) faults->Add(FaultKind::kUnreadable, fault);
  }
}

SourceFile::SourceFile(const MemberSource& source, const SeenSource& seen)
    : source_(source), seen_(seen) {
  // Held bytes need no file: fd_ stays -1, and later changes to the file no longer matter.
  if (seen_.held) return;
  struct stat st;
  std::string fault;
  fd_ = OpenRegular(source_, &st, &fault);
  if (fd_ < 0) throw RedtoolError(fault);
  if (std::string how = Difference(seen_.identity, IdentityOf(st)); !how.empty()) Changed(how);
}

SourceFile::~SourceFile() {
  if (fd_ >= 0) close(fd_);
}

void SourceFile::Fail(const char* what) const {
  throw RedtoolError(Place(source_) + ": " + what + ": " + std::strerror(errno));
}

void SourceFile::Changed(const std::string& how) const {
  throw RedtoolError(Place(source_) + ": the file changed while it was packed: " + how +
                     "; nothing was written");
}

void SourceFile::ReadExactly(uint8_t* into, size_t count) {
  if (seen_.held) {
    // Copying goes on from read_, so callers must keep the total they ask for within Size().
    std::memcpy(into, seen_.held->data() + read_, count);
    read_ += count;
    return;
  }
  // read may give less than asked: if it returns 60 of 100 bytes, into moves on by 60 and the next
  // round asks for 40.
  while (count > 0) {
    ssize_t n = read(fd_, into, count);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) Fail("cannot read");
    if (n == 0) {
      Changed("it ended after " + std::to_string(read_) + " of the " + std::to_string(Size()) +
              " bytes it had");
    }
    into += n;
    count -= static_cast<size_t>(n);
    read_ += static_cast<uint64_t>(n);
  }
}

// Call it only after all Size() bytes were read; any sooner, the probe would take a byte of the
// content for growth.
void SourceFile::CheckEnd() {
  if (seen_.held) return;
  uint8_t probe;
  for (;;) {
    ssize_t n = read(fd_, &probe, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) Fail("cannot read");
    if (n > 0) Changed("it grew past the " + std::to_string(Size()) + " bytes it had");
    break;
  }
  // A rewrite in place can keep the size and so get past the probe. The times can show it, which
  // is why they are compared after the last read.
  struct stat st;
  if (fstat(fd_, &st) != 0) Fail("cannot read");
  if (std::string how = Difference(seen_.identity, IdentityOf(st)); !how.empty()) Changed(how);
}
