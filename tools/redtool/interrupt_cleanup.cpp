#include "redtool/interrupt_cleanup.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

namespace {

// A fixed table, so that the handler touches no allocator and no lock: a slot
// moves from free to filling (one thread writes its name) to armed (the
// handler may remove it) and back to free.
enum SlotState : int { kFree, kFilling, kArmed };
constexpr int kSlots = 4096;  // members decoded side by side each hold one
constexpr size_t kNameBytes = 64;  // a member name and the temporary suffix fit easily

struct Slot {
  std::atomic<int> state{kFree};
  int dirFd = -1;
  char name[kNameBytes] = {};
};
Slot slots[kSlots];

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

void RemoveArmedFiles(int sig) {
  for (Slot& s : slots) {
    if (s.state.load(std::memory_order_acquire) == kArmed) unlinkat(s.dirFd, s.name, 0);
  }
  // SA_RESETHAND put the default action back; the signal, raised again, is
  // delivered once this handler returns and ends the process by that signal.
  raise(sig);
}

}  // namespace

void InstallInterruptCleanup() {
  static std::atomic<bool> installed{false};
  if (installed.exchange(true)) return;
  for (int sig : kSignals) {
    struct sigaction old {};
    sigaction(sig, nullptr, &old);
    if (old.sa_handler == SIG_IGN) continue;  // a run started to ignore it keeps doing so
    struct sigaction action {};
    action.sa_handler = RemoveArmedFiles;
    sigemptyset(&action.sa_mask);
    for (int other : kSignals) sigaddset(&action.sa_mask, other);
    action.sa_flags = SA_RESETHAND;
    sigaction(sig, &action, nullptr);
  }
}

int AddInterruptCleanup(int dirFd, const std::string& name) {
  InstallInterruptCleanup();
  if (name.size() >= kNameBytes) return -1;
  for (int i = 0; i < kSlots; i++) {
    int expected = kFree;
    if (!slots[i].state.compare_exchange_strong(expected, kFilling)) continue;
    slots[i].dirFd = dirFd;
    std::memcpy(slots[i].name, name.c_str(), name.size() + 1);
    slots[i].state.store(kArmed, std::memory_order_release);
    return i;
  }
  return -1;
}

void RemoveInterruptCleanup(int slot) {
  if (slot >= 0 && slot < kSlots) slots[slot].state.store(kFree, std::memory_order_release);
}
