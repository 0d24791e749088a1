#include "pack/interrupt_cleanup.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstring>
#include <mutex>

namespace {

constexpr int kSlots = 8;
constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

// The handler reads these; a slot's path is written before it is marked used
// and unmarked before it is changed, so the handler never sees a torn path.
char slotPaths[kSlots][PATH_MAX];
std::atomic<bool> slotUsed[kSlots];
std::mutex slotLock;  // between threads that register; the handler takes none

void RemoveAndEnd(int signal) {
  for (int i = 0; i < kSlots; i++) {
    if (slotUsed[i].load()) unlink(slotPaths[i]);
  }
  struct sigaction plain {};
  plain.sa_handler = SIG_DFL;
  sigemptyset(&plain.sa_mask);
  sigaction(signal, &plain, nullptr);
  raise(signal);
}

void InstallHandlers() {
  static std::once_flag once;
  std::call_once(once, [] {
    for (int signal : kSignals) {
      struct sigaction current {};
      sigaction(signal, nullptr, &current);
      if (current.sa_handler == SIG_IGN) continue;  // e.g. started with nohup
      struct sigaction action {};
      action.sa_handler = RemoveAndEnd;
      sigemptyset(&action.sa_mask);
      for (int other : kSignals) sigaddset(&action.sa_mask, other);
      sigaction(signal, &action, nullptr);
    }
  });
}

}  // namespace

void RemoveOnSignal(const std::string& path) {
  InstallHandlers();
  if (path.size() >= PATH_MAX) return;
  std::lock_guard<std::mutex> hold(slotLock);
  for (int i = 0; i < kSlots; i++) {
    if (!slotUsed[i].load()) {
      std::memcpy(slotPaths[i], path.c_str(), path.size() + 1);
      slotUsed[i].store(true);
      return;
    }
  }
}

void ForgetOnSignal(const std::string& path) {
  std::lock_guard<std::mutex> hold(slotLock);
  for (int i = 0; i < kSlots; i++) {
    if (slotUsed[i].load() && path == slotPaths[i]) {
      slotUsed[i].store(false);
      return;
    }
  }
}
