// The progress of a run over many files on standard error: files and bytes
// done and the rate, redrawn on one line. Drawn only when standard error is a
// terminal and the run lasts more than half a second; with -q, or elsewhere
// (a pipe, a file, a test), it shows nothing at all.
#pragma once
#include <atomic>
#include <cstdint>
#include <thread>

class RunProgress {
 public:
  explicit RunProgress(bool quiet);
  ~RunProgress();
  RunProgress(const RunProgress&) = delete;
  RunProgress& operator=(const RunProgress&) = delete;

  // One more file done, of bytes bytes (safe from any thread).
  void FileDone(uint64_t bytes) {
    files_ += 1;
    bytes_ += bytes;
  }
  bool Enabled() const { return enabled_; }

 private:
  void Loop();
  void Draw(double seconds);

  bool enabled_;
  bool drawn_ = false;
  std::atomic<uint64_t> files_{0};
  std::atomic<uint64_t> bytes_{0};
  std::atomic<bool> stop_{false};
  std::thread ticker_;
};
