// Writing one extracted member into its folder without harm to what is there.
//
// The member's bytes go into a fresh temporary file beside its name
// (".NAME.XXXXXX", created exclusively, never through a link); only when the
// member is whole and checked is that file renamed over the name. The rename
// replaces the name itself: a hard link, a FIFO or a symbolic link that stood
// there is never opened and the file behind it is left as it was. On a
// failure, an exception or SIGINT, SIGTERM or SIGHUP the temporary file is
// removed and the name keeps whatever it held.
#pragma once
#include <ctime>
#include <string>

class MemberOutput {
 public:
  // dirFd: the open destination folder; dirPath names it in messages.
  MemberOutput(int dirFd, const std::string& dirPath, const std::string& name);
  ~MemberOutput();  // removes the temporary file unless Commit succeeded
  MemberOutput(const MemberOutput&) = delete;
  MemberOutput& operator=(const MemberOutput&) = delete;

  int Fd() const { return fd_; }
  // The member's final path, for messages.
  const std::string& Path() const { return path_; }

  // Gives the file its mode (0666 less the umask) and the member's time and
  // closes it (once; Commit does it when it has not been done).
  void Seal(std::time_t when);
  // Seals the file and renames it over the name. Without replace a name that has
  // appeared meanwhile is not touched and the commit fails. Throws RedtoolError.
  void Commit(bool replace, std::time_t when);

 private:
  void Discard();

  int dirFd_;
  std::string name_;
  std::string path_;
  std::string tempName_;
  int fd_ = -1;
  int cleanupSlot_ = -1;
  bool committed_ = false;
};

// "dir/name", or "name" alone for the current folder ".".
std::string PathIn(const std::string& dir, const std::string& name);
