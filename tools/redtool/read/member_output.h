// Writing one extracted member into its folder without harm to what is there.
//
// The member's bytes go into a PendingFile (redtool/pending_file.h): a file
// with no name where the file system allows it, so that a run killed at any
// moment, SIGKILL included, leaves nothing of the member; elsewhere a hidden
// temporary file beside its name. Only when the member is whole and checked
// does the file get the member's name, by a link that refuses a name that is
// taken, or, to replace, a rename; a name that is free is always linked at
// once, so that only a replacement ever has a temporary name. The link or
// rename replaces the name itself: a hard link, a FIFO or a symbolic link
// that stood there is never opened and the file behind it is left as it was.
#pragma once
#include <ctime>
#include <string>

#include "redtool/pending_file.h"

class MemberOutput {
 public:
  // dirFd: the open destination folder; dirPath names it in messages.
  MemberOutput(int dirFd, const std::string& dirPath, const std::string& name);

  int Fd() const { return file_.Fd(); }
  // The member's final path, for messages.
  const std::string& Path() const { return path_; }

  // Gives the file the member's time (none for -1).
  void Stamp(std::time_t when);
  // Puts the file under the member's name. Without replace a name that has
  // appeared meanwhile is not touched and the commit fails. Throws RedtoolError.
  void Commit(bool replace);

 private:
  [[noreturn]] void Fail(const std::string& fault);

  std::string path_;
  PendingFile file_;  // discarded, when it is not committed, as the output goes
};

// "dir/name", or "name" alone for the current folder ".".
std::string PathIn(const std::string& dir, const std::string& name);
