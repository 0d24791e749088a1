// A progress bar on standard error, drawn only when standard error is a
// terminal; elsewhere (a pipe, a file, a test) or with -q it shows nothing at all.
#pragma once
#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

class ProgressBar {
 public:
  // total: the units the work comes to (bytes); quiet: never drawn (-q).
  ProgressBar(const std::string& label, uint64_t total, bool quiet = false);
  ~ProgressBar();
  ProgressBar(const ProgressBar&) = delete;
  ProgressBar& operator=(const ProgressBar&) = delete;

  void Set(uint64_t done);
  void SetTotal(uint64_t total) { total_ = total; }
  // A reading of the work done that the bar takes by itself while a call it
  // cannot see into runs (for instance a file position); 0 stops polling.
  void Poll(uint64_t (*reading)(void* context), void* context, uint64_t offset);
  void StopPolling();
  bool Enabled() const { return enabled_; }

 private:
  void Draw(uint64_t done);
  void Loop();

  std::string label_;
  std::atomic<uint64_t> total_;
  bool enabled_;
  bool drawn_ = false;
  std::atomic<uint64_t> done_{0};
  std::atomic<bool> stop_{false};
  std::atomic<uint64_t (*)(void*)> reading_{nullptr};
  std::atomic<void*> context_{nullptr};
  std::atomic<uint64_t> offset_{0};
  std::thread ticker_;
};
