// The Win32 file calls as the file layer and the bitmap reader use them, run
// against the host stand-in and, in the win32 build, against the system's own
// calls: creation modes, the end of a file, moves, closes and the last-error
// codes that the reports quote.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "winapi.h"

#ifdef _WIN32
#include <process.h>
// Lets the fixture use one name for the process number on both systems.
#define getpid _getpid
#else
#include <unistd.h>
#endif

namespace {

// Gives each test a directory of its own under the system's temporary one. Process number and test
// name are part of its name, so runs at the same time do not meet.
class FileCallsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = std::filesystem::temp_directory_path() /
          ("tarvex-calls-" + std::to_string(getpid()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir);
  }
  void TearDown() override {
    std::error_code ignored;
    // The overload with an error code does not throw, so a file that cannot be removed does not
    // fail the test.
    std::filesystem::remove_all(dir, ignored);
  }
  std::string Path(const char* name) { return (dir / name).string(); }
  void Put(const char* name, const std::string& bytes) {
    // The temporary stream closes at the end of the statement, so the bytes are written before a
    // test opens the file.
    std::ofstream(Path(name), std::ios::binary) << bytes;
  }
  HANDLE Open(const char* name, DWORD access, DWORD creation) {
    // Other openers may only read while the handle is open, so tests close it before the file is
    // replaced or removed.
    return CreateFileA(Path(name).c_str(), access, FILE_SHARE_READ, nullptr, creation,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
  }
  std::filesystem::path dir;
};

// A number that the tests never got from an open call, widened first to the size of a pointer.
HANDLE Bad() { return reinterpret_cast<HANDLE>(static_cast<intptr_t>(0x1234)); }

TEST_F(FileCallsTest, CreationModesAndTheirLastErrors) {
  struct Mode {
    DWORD creation;
    bool exists;
    bool opens;
    DWORD error;  // the last error after the call
  };
  const Mode modes[] = {
      {OPEN_EXISTING, false, false, ERROR_FILE_NOT_FOUND},
      {OPEN_EXISTING, true, true, ERROR_SUCCESS},
      {OPEN_ALWAYS, false, true, ERROR_SUCCESS},
      {OPEN_ALWAYS, true, true, ERROR_ALREADY_EXISTS},
      {CREATE_ALWAYS, false, true, ERROR_SUCCESS},
      {CREATE_ALWAYS, true, true, ERROR_ALREADY_EXISTS},
  };
  for (const Mode& m : modes) {
    // The round before may have created or emptied the file, so each one starts from nothing.
    std::filesystem::remove(Path("f.bin"));
    if (m.exists) Put("f.bin", "abc");
    // A value that no row expects. Where ERROR_SUCCESS is expected, the call itself must have
    // cleared it.
    SetLastError(0xDEAD);
    HANDLE h = Open("f.bin", GENERIC_READ, m.creation);
    EXPECT_EQ(h != INVALID_HANDLE_VALUE, m.opens) << m.creation << " " << m.exists;
    EXPECT_EQ(GetLastError(), m.error) << m.creation << " " << m.exists;
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  }
}

// A missing directory and a missing file have different codes: the first gives path not found, the
// second file not found. Opening a directory as a file is access denied, and an empty name counts
// as a path not found.
TEST_F(FileCallsTest, PathsThatCannotBeOpenedSayWhy) {
  SetLastError(0);
  EXPECT_EQ(CreateFileA((dir / "none" / "f.bin").string().c_str(), GENERIC_READ, 0, nullptr,
                        OPEN_EXISTING, 0, nullptr),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
  EXPECT_EQ(CreateFileA(dir.string().c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_EQ(CreateFileA("", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
  EXPECT_FALSE(DeleteFileA(Path("missing.bin").c_str()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST_F(FileCallsTest, ReadingAtTheEndSucceedsWithZeroBytes) {
  Put("f.bin", "12345");
  HANDLE h = Open("f.bin", GENERIC_READ, OPEN_EXISTING);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  char buffer[8];
  DWORD got = 99;
  EXPECT_TRUE(ReadFile(h, buffer, 8, &got, nullptr));
  EXPECT_EQ(got, 5u);
  // The end of the file is no error: the call succeeds, and the count of 0 is the only sign, so a
  // read loop has to look at the count.
  EXPECT_TRUE(ReadFile(h, buffer, 8, &got, nullptr));
  EXPECT_EQ(got, 0u);
  // A handle opened for reading refuses writes.
  EXPECT_FALSE(WriteFile(h, "x", 1, &got, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_EQ(got, 0u);
  EXPECT_TRUE(CloseHandle(h));
}

TEST_F(FileCallsTest, MovesWithAndWithoutAHighPart) {
  Put("f.bin", std::string(100, 'x'));
  HANDLE h = Open("f.bin", GENERIC_READ, OPEN_EXISTING);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  // The high part is read as well as written by the call, so it is set to 0 again before it is
  // used for another move.
  LONG high = 0;
  EXPECT_EQ(SetFilePointer(h, 0, &high, FILE_END), 100u);
  high = 0;
  EXPECT_EQ(SetFilePointer(h, 50, &high, FILE_CURRENT), 150u) << "past the end is allowed";
  // Without a high part the distance is signed: a move back.
  EXPECT_EQ(SetFilePointer(h, -20, nullptr, FILE_CURRENT), 130u);
  // 130 - 200 would be before the start of the file.
  EXPECT_EQ(SetFilePointer(h, -200, nullptr, FILE_CURRENT), INVALID_SET_FILE_POINTER);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NEGATIVE_SEEK));
  // With a high part of 0 the same bits are a forward move of almost 4 GiB.
  high = 0;
  EXPECT_EQ(SetFilePointer(h, static_cast<LONG>(0xFFFFFF00u), &high, FILE_BEGIN), 0xFFFFFF00u);
  EXPECT_EQ(high, 0);
  high = 0;
  // 0xFFFFFF00 + 0x200 is 0x100000100: the low part 0x100 is returned, and the 1 goes into the
  // high part.
  EXPECT_EQ(SetFilePointer(h, 0x200, &high, FILE_CURRENT), 0x100u);
  EXPECT_EQ(high, 1) << "the position passed 4 GiB";
  EXPECT_TRUE(CloseHandle(h));
}

TEST_F(FileCallsTest, BadHandlesAreRefusedWithInvalidHandle) {
  char buffer[4];
  DWORD n = 7;
  for (HANDLE bad : {Bad(), static_cast<HANDLE>(nullptr)}) {
    SetLastError(0);
    EXPECT_FALSE(ReadFile(bad, buffer, 4, &n, nullptr));
    // The count started at 7, so the call has to set it to 0 even when it refuses the handle.
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_FALSE(WriteFile(bad, buffer, 4, &n, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_EQ(SetFilePointer(bad, 0, nullptr, FILE_CURRENT), INVALID_SET_FILE_POINTER);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_FALSE(CloseHandle(bad));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  }
  // All bits set is the process's own handle, whose close does nothing.
  EXPECT_TRUE(CloseHandle(INVALID_HANDLE_VALUE));
}

TEST_F(FileCallsTest, TheOlderCallsReadMoveAndClose) {
  Put("f.bin", "0123456789");
  OFSTRUCT info;
  HFILE f = OpenFile(Path("f.bin").c_str(), &info, OF_READ);
  ASSERT_NE(f, HFILE_ERROR);
  char buffer[16] = {};
  EXPECT_EQ(_lread(f, buffer, 4), 4u);
  EXPECT_EQ(std::string(buffer, 4), "0123");
  // Origin 1 moves from the current position, 4 + 2 = 6; below, 2 counts from the end and 0 from
  // the start.
  EXPECT_EQ(_llseek(f, 2, 1), 6);
  EXPECT_EQ(_lread(f, buffer, 16), 4u) << "a short read at the end";
  EXPECT_EQ(std::string(buffer, 4), "6789");
  EXPECT_EQ(_llseek(f, 0, 2), 10);
  EXPECT_EQ(_llseek(f, 3, 0), 3);
  EXPECT_EQ(_lclose(f), 0);
  EXPECT_EQ(OpenFile(Path("missing.bin").c_str(), &info, OF_READ), HFILE_ERROR);
}

// The root must begin with a letter. For a drive that answers, the first two figures multiply to
// the bytes in a cluster, and the free clusters cannot outnumber the total.
TEST(DiskFreeSpace, ARootThatIsNoDriveFails) {
  DWORD a = 1, b = 2, c = 3, d = 4;
  EXPECT_FALSE(GetDiskFreeSpaceA("1:\\", &a, &b, &c, &d));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
  EXPECT_TRUE(GetDiskFreeSpaceA("Z:\\", &a, &b, &c, &d));
  EXPECT_GT(a * b, 0u);
  EXPECT_GE(d, c);
}

}  // namespace
