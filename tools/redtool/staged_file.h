// A file written in its destination folder that gets its name only when it
// is whole: until Place succeeds, no name in the folder shows any of it.
//
// Where the file system can make a file with no name (O_TMPFILE: ext4, xfs,
// btrfs, tmpfs), the bytes go into one, and Place links it under its name.
// A link refuses a name that exists, so a name that someone made meanwhile is
// never taken; and a process killed at any moment, by SIGKILL too, leaves
// nothing, since the kernel drops an unnamed file with its last descriptor.
// Replacing a file that is there needs a second name for a moment: the file
// is linked under a temporary name (".NAME.XXXXXX") and renamed over the
// name. Killed between those two calls, a run leaves that one temporary name
// holding the whole new file; SIGINT, SIGTERM and SIGHUP remove it
// (interrupt_cleanup.h). A name that is absent when the file is placed is
// linked directly, replacing or not, and never has a temporary name.
//
// Elsewhere (NFS, most FUSE file systems, kernels before 3.11) the bytes go into a
// temporary file ".NAME.XXXXXX" beside the name, created exclusively and
// never through a link, and Place renames it into place. A signal of the
// three removes it; SIGKILL leaves it behind.
//
// Either way a hard link, FIFO or symbolic link of the name is never opened:
// the link or rename replaces the name, not the file behind it. Failures
// throw RedtoolError naming the final path and the system's reason.
#pragma once
#include <sys/types.h>

#include <functional>
#include <string>

class StagedFile {
 public:
  // A file for `name` in the open folder dirFd (dirPath names the folder in
  // messages). It is created with `mode`, less the umask as any new file.
  StagedFile(int dirFd, const std::string& dirPath, const std::string& name, mode_t mode = 0666);
  ~StagedFile();  // drops the file unless it was placed
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;

  // Open for reading and writing until Place.
  int Fd() const { return fd_; }
  // The final path, for messages.
  const std::string& Path() const { return path_; }
  // Whether the file has no name (O_TMPFILE) rather than a temporary one.
  bool Unnamed() const { return unnamed_; }

  // Closes the file and gives it its name. Without replace a name that is
  // taken is left as it is and Place fails; with it, a regular file, link or
  // FIFO of the name is replaced (a folder never is).
  void Place(bool replace);

 private:
  void PlaceUnnamed(bool replace);
  // Tries fresh temporary names until make(name) succeeds (0) or fails
  // otherwise than with EEXIST (that errno); each name is known to the
  // signal handler while it may exist.
  int ClaimTemporaryName(const std::function<bool(const char*)>& make);
  void CloseForName();
  [[noreturn]] void Fail(const std::string& fault);
  void Discard();

  int dirFd_;
  std::string name_;
  std::string path_;
  std::string tempName_;  // the temporary name, while there is one
  int fd_ = -1;
  int cleanupSlot_ = -1;  // tempName_'s place in the signal handler's table
  bool unnamed_ = false;
  bool placed_ = false;
};

// "dir/name", or "name" alone for the current folder ".".
std::string PathIn(const std::string& dir, const std::string& name);
