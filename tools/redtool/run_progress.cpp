#include "redtool/run_progress.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>

RunProgress::RunProgress(bool quiet) : enabled_(!quiet && isatty(STDERR_FILENO) == 1) {
  if (enabled_) ticker_ = std::thread([this] { Loop(); });
}

RunProgress::~RunProgress() {
  if (!enabled_) return;
  stop_ = true;
  ticker_.join();
  if (drawn_) std::fprintf(stderr, "\r%*s\r", 72, "");
}

void RunProgress::Loop() {
  const auto started = std::chrono::steady_clock::now();
  while (!stop_) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - started;
    if (seconds.count() >= 0.5) Draw(seconds.count());
  }
}

void RunProgress::Draw(double seconds) {
  const double megabytes = static_cast<double>(bytes_.load()) / 1e6;
  std::fprintf(stderr, "\r%llu files, %.1f MB done, %.1f MB/s   ",
               static_cast<unsigned long long>(files_.load()), megabytes, megabytes / seconds);
  std::fflush(stderr);
  drawn_ = true;
}
