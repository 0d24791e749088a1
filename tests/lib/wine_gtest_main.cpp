// The main of the GoogleTest programs that run under Wine.
//
// GoogleTest on Windows starts a thread for each thread that uses its
// thread-local state (the first test's main thread among them), which waits
// for that thread's end to free the state. A Wine process that ends while
// another of its threads is still starting now and then dies of a
// segmentation fault at exit, the more often the busier the machine: a
// program whose tests take a millisecond ends just after that thread was
// started. So the tests run in a thread of their own, and the process ends
// only once that thread and every thread started for it have ended.
#include <windows.h>
#include <tlhelp32.h>

#include <gtest/gtest.h>

namespace {

struct Run {
  int argc;
  char** argv;
  int result;
};

DWORD WINAPI RunTests(LPVOID param) {
  auto* run = static_cast<Run*>(param);
  testing::InitGoogleTest(&run->argc, run->argv);
  run->result = RUN_ALL_TESTS();
  return 0;
}

// Returns once this process has no thread but the calling one.
void WaitForOtherThreads() {
  for (;;) {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return;
    HANDLE other = nullptr;
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Thread32First(snapshot, &entry); more && other == nullptr;
         more = Thread32Next(snapshot, &entry)) {
      if (entry.th32OwnerProcessID == GetCurrentProcessId() &&
          entry.th32ThreadID != GetCurrentThreadId())
        other = OpenThread(SYNCHRONIZE, FALSE, entry.th32ThreadID);
    }
    CloseHandle(snapshot);
    if (other == nullptr) return;
    WaitForSingleObject(other, INFINITE);
    CloseHandle(other);
  }
}

}  // namespace

int main(int argc, char** argv) {
  Run run{argc, argv, 1};
  HANDLE tests = CreateThread(nullptr, 0, RunTests, &run, 0, nullptr);
  if (tests == nullptr) return 1;
  WaitForSingleObject(tests, INFINITE);
  CloseHandle(tests);
  WaitForOtherThreads();
  return run.result;
}
