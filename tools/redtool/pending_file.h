// A file written in its folder under no name until it is whole.
//
// Where the system and the file system allow it (system_calls.h), the file
// is made unnamed: it has no name while it is written, so a run killed at
// any moment, SIGKILL included, leaves nothing behind, and Place links it
// under its name. Where they do not, the file
// is made under a hidden temporary name beside its name, ".NAME.XXXXXX",
// created exclusively; a failure, an exception or SIGINT, SIGTERM or SIGHUP
// removes it, SIGKILL leaves it, and Place renames it.
//
// Replacing a name takes a rename, and a rename needs a name to move: an
// unnamed file is linked under a temporary name and renamed over the target at
// once. A SIGKILL in the moment between those two calls leaves that temporary
// name (the whole new file) beside the untouched old one; nothing else can be
// left, and never a part of a file.
#pragma once
#include <sys/stat.h>
#include <sys/types.h>

#include <string>

class PendingFile {
 public:
  // In the open folder dirFd, to become `name` there; `path` names the final
  // file in messages. mode: the file's permission bits, as they are (the umask
  // is the caller's business). Throws RedtoolError.
  PendingFile(int dirFd, const std::string& name, const std::string& path, mode_t mode);
  ~PendingFile();  // discards the file unless it was placed
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;

  // Open for writing (and reading back) until Close or the destructor.
  int Fd() const { return fd_; }
  // True when the file has no name (O_TMPFILE), false for the temporary name.
  bool Unnamed() const { return unnamed_; }
  // True when st is this file (under its temporary name, say).
  bool Is(const struct stat& st) const;

  enum class Placing {
    kNew,      // only where the name is free: EEXIST when anything has it
    kReplace,  // over what the name holds (a folder fails)
  };
  // Puts the file under its name. Returns 0, or the errno of the failure;
  // the file is then still pending, and the name holds what it held.
  int Place(Placing how);
  // Closes the file; the errno of a failed close, else 0. An unnamed file
  // closed before it is placed is gone.
  int Close();
  // Closes and removes the file: nothing of it under any name afterwards.
  void Discard();

 private:
  int LinkUnder(const std::string& name);

  int dirFd_;
  std::string name_;
  std::string tempName_;  // the temporary name while the file has one
  int fd_ = -1;
  int cleanupSlot_ = -1;  // tempName_'s place in the interrupt handler's table
  bool unnamed_ = false;
  bool placed_ = false;
};
