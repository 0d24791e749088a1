/*
 * Redraws the bar from a thread of its own about ten times a second, reading atomics that the
 * working thread stores, so that reporting progress costs no terminal output. When the bar is
 * disabled no thread starts and the setters only store.
 */
#include "redtool/progress.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>

ProgressBar::ProgressBar(const std::string& label, uint64_t total, bool quiet)
    : label_(label), total_(total), enabled_(!quiet && isatty(STDERR_FILENO) == 1) {
  if (enabled_) ticker_ = std::thread([this] { Loop(); });
}

ProgressBar::~ProgressBar() {
  if (!enabled_) return;
  stop_ = true;
  // The join comes before drawn_ is read, since that flag is not atomic.
  ticker_.join();
  if (drawn_) std::fprintf(stderr, "\r%*s\r", 72, "");
}

void ProgressBar::Set(uint64_t done) { done_ = done; }

void ProgressBar::Poll(uint64_t (*reading)(void*), void* context, uint64_t offset) {
  context_ = context;
  offset_ = offset;
  // Stored last: Loop tests it first, so the context and offset are in place once it is seen.
  reading_ = reading;
}

void ProgressBar::StopPolling() { reading_ = nullptr; }

void ProgressBar::Loop() {
  // Long work only: nothing is drawn in the first half second.
  auto started = std::chrono::steady_clock::now();
  while (!stop_) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (std::chrono::steady_clock::now() - started < std::chrono::milliseconds(500)) continue;
    uint64_t done = done_;
    if (auto reading = reading_.load()) done = offset_ + reading(context_);
    Draw(done);
  }
}

void ProgressBar::Draw(uint64_t done) {
  const uint64_t total = total_;
  if (total == 0) return;
  if (done > total) done = total;
  constexpr int kWidth = 30;
  // 50 of 200 fills 7 of the 30 cells and shows 25%.
  int filled = static_cast<int>(done * kWidth / total);
  char bar[kWidth + 1];
  for (int i = 0; i < kWidth; i++) bar[i] = i < filled ? '#' : '.';
  bar[kWidth] = '\0';
  std::fprintf(stderr, "\r%-28.28s [%s] %3d%%", label_.c_str(), bar,
               static_cast<int>(done * 100 / total));
  std::fflush(stderr);
  drawn_ = true;
}
