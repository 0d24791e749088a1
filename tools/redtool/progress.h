// A progress display on standard error, drawn only when standard error is a
// terminal; elsewhere (a pipe, a file, a test) or with -q it shows nothing at
// all. One line, fitted to the terminal's width at every redraw: what is
// done and on which member, a bar, the share done, the rate and the time left.
#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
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
  // The member being worked on, as a terminal shows its name.
  void SetItem(const std::string& item);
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
  int drawnWidth_ = 0;  // the columns the last line took, cleared at the end
  std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
  std::mutex itemLock_;
  std::string item_;
  std::atomic<uint64_t> done_{0};
  std::atomic<bool> stop_{false};
  std::atomic<uint64_t (*)(void*)> reading_{nullptr};
  std::atomic<void*> context_{nullptr};
  std::atomic<uint64_t> offset_{0};
  std::thread ticker_;
};

// The line the display draws, fitted to width columns: "LABEL: ITEM [###...]
// 42% 12.5 MB/s 0:07 left". The label goes first when room is short, then
// the item is cut from its end and then left out, then the rate and the
// time left; the bar shrinks to 10 places before any of that. Apart, so that a test can hold it
// to widths no terminal at hand has.
std::string ProgressLine(const std::string& label, const std::string& item, uint64_t done,
                         uint64_t total, double seconds, int width);
