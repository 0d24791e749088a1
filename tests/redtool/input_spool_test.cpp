// The spool that holds a stream which cannot be read at offsets: made with no
// name, or with a name that is gone at once, and in either form a file to
// write and read back.
#include "redtool/read/input_spool.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "lib/temp_file.h"

namespace {

// The entries of a folder, "." and ".." aside.
int Entries(const std::string& dir) {
  return static_cast<int>(std::distance(std::filesystem::directory_iterator(dir),
                                        std::filesystem::directory_iterator()));
}

TEST(Spool, UnnamedOrNamedItLeavesNoNameAndHoldsWhatIsWritten) {
  for (bool unnamedFirst : {true, false}) {
    ScratchDir folder;
    const int fd = CreateSpool(folder.Dir(), unnamedFirst);
    ASSERT_GE(fd, 0) << unnamedFirst << ": " << std::strerror(errno);
    EXPECT_EQ(Entries(folder.Dir()), 0) << "unnamedFirst " << unnamedFirst;
    ASSERT_EQ(write(fd, "spooled", 7), 7);
    char back[8] = {};
    EXPECT_EQ(pread(fd, back, 7, 0), 7);
    EXPECT_STREQ(back, "spooled");
    EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
    close(fd);
  }
}

TEST(Spool, AMissingFolderIsTheFolderFault) {
  for (bool unnamedFirst : {true, false}) {
    errno = 0;
    EXPECT_EQ(CreateSpool("/tmp/tarvex-no-such-folder/inside", unnamedFirst), -1);
    EXPECT_EQ(errno, ENOENT) << "unnamedFirst " << unnamedFirst;
  }
}

TEST(Spool, TheFolderIsTmpdirOrTmp) {
  const char* saved = std::getenv("TMPDIR");
  const std::string kept = saved ? saved : "";
  setenv("TMPDIR", "/var/tmp", 1);
  EXPECT_EQ(SpoolFolder(), "/var/tmp");
  setenv("TMPDIR", "", 1);
  EXPECT_EQ(SpoolFolder(), "/tmp");
  unsetenv("TMPDIR");
  EXPECT_EQ(SpoolFolder(), "/tmp");
  if (saved) setenv("TMPDIR", kept.c_str(), 1);
}

}  // namespace
