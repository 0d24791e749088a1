#include "redtool/progress.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "redtool/system_calls.h"

namespace {

// The columns a text takes on the terminal (a character of the Far East
// takes two); its bytes where the locale cannot tell.
int Columns(const std::string& text) {
  const int width = UserTextColumns(text);
  return width < 0 ? static_cast<int>(text.size()) : width;
}

// The text cut at a character's end to at most width columns.
std::string CutTo(const std::string& text, int width) {
  std::string kept;
  for (size_t at = 0; at < text.size();) {
    const size_t n = std::max<size_t>(1, FirstUserCharacter(std::string_view(text).substr(at)).length);
    const std::string next = kept + text.substr(at, n);
    if (Columns(next) > width) break;
    kept = next;
    at += n;
  }
  return kept;
}

std::string Rate(double bytesPerSecond) {
  const char* units[] = {"B/s", "kB/s", "MB/s", "GB/s"};
  int unit = 0;
  while (bytesPerSecond >= 1000 && unit < 3) {
    bytesPerSecond /= 1000;
    unit++;
  }
  char text[24];
  std::snprintf(text, sizeof text, unit == 0 ? "%.0f %s" : "%.1f %s", bytesPerSecond, units[unit]);
  return text;
}

std::string TimeLeft(double seconds) {
  const auto s = static_cast<unsigned long long>(seconds + 0.5);
  char text[32];
  if (s >= 3600) std::snprintf(text, sizeof text, "%llu:%02llu:%02llu left", s / 3600, s / 60 % 60, s % 60);
  else std::snprintf(text, sizeof text, "%llu:%02llu left", s / 60, s % 60);
  return text;
}

// The terminal's width from standard error, else COLUMNS, else 80.
int TerminalWidth() {
  struct winsize size {};
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  if (const char* columns = std::getenv("COLUMNS")) {
    const int n = std::atoi(columns);
    if (n > 0) return n;
  }
  return 80;
}

}  // namespace

std::string ProgressLine(const std::string& label, const std::string& item, uint64_t done,
                         uint64_t total, double seconds, int width) {
  if (total == 0) return "";
  done = std::min(done, total);
  char percent[8];
  std::snprintf(percent, sizeof percent, "%3d%%", static_cast<int>(done * 100 / total));
  // Rate and time left only once there is something to judge them by.
  std::string speed;
  if (seconds >= 0.5 && done > 0) {
    const double rate = static_cast<double>(done) / seconds;
    speed = " " + Rate(rate) + " " + TimeLeft(static_cast<double>(total - done) / rate);
  }
  // The last column is left free: a line that fills it wraps on some terminals.
  const int room = width - 1;
  auto barOf = [&](int places) {
    const int filled = static_cast<int>(done * static_cast<uint64_t>(places) / total);
    return "[" + std::string(static_cast<size_t>(filled), '#') +
           std::string(static_cast<size_t>(places - filled), '.') + "] " + percent;
  };
  const int full = 30, least = 10;
  const std::string head = item.empty() ? label : label + ": " + item;
  for (const std::string& text : {head, item}) {
    for (int places = full; places >= least; places--) {
      const std::string tail = barOf(places) + speed;
      if (Columns(text) + 1 + static_cast<int>(tail.size()) <= room) {
        return text + (text.empty() ? "" : " ") + tail;
      }
    }
  }
  // No room for the whole item: what fits of it, then what fits of the rest.
  const std::string tail = barOf(least) + speed;
  const int left = room - static_cast<int>(tail.size()) - 1;
  if (left >= 4) return CutTo(item, left) + " " + tail;
  if (static_cast<int>(tail.size()) <= room) return tail;
  return CutTo(barOf(least), room);
}

ProgressBar::ProgressBar(const std::string& label, uint64_t total, bool quiet)
    : label_(label), total_(total), enabled_(!quiet && isatty(STDERR_FILENO) == 1) {
  if (enabled_) ticker_ = std::thread([this] { Loop(); });
}

ProgressBar::~ProgressBar() {
  if (!enabled_) return;
  stop_ = true;
  ticker_.join();
  if (drawnWidth_ > 0) std::fprintf(stderr, "\r%*s\r", drawnWidth_, "");
}

void ProgressBar::Set(uint64_t done) { done_ = done; }

void ProgressBar::SetItem(const std::string& item) {
  if (!enabled_) return;
  std::lock_guard<std::mutex> hold(itemLock_);
  item_ = item;
}

void ProgressBar::Poll(uint64_t (*reading)(void*), void* context, uint64_t offset) {
  context_ = context;
  offset_ = offset;
  // Stored last: Loop tests it first, so the context and offset are in place once it is seen.
  reading_ = reading;
}

void ProgressBar::StopPolling() { reading_ = nullptr; }

void ProgressBar::Loop() {
  // Long work only: nothing is drawn in the first half second.
  while (!stop_) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (std::chrono::steady_clock::now() - started_ < std::chrono::milliseconds(500)) continue;
    uint64_t done = done_;
    if (auto reading = reading_.load()) done = offset_ + reading(context_);
    Draw(done);
  }
}

void ProgressBar::Draw(uint64_t done) {
  std::string item;
  {
    std::lock_guard<std::mutex> hold(itemLock_);
    item = item_;
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
  const std::string line = ProgressLine(label_, item, done, total_, seconds, TerminalWidth());
  if (line.empty()) return;
  // What the longer line before leaves on the screen is cleared.
  const int width = Columns(line);
  std::fprintf(stderr, "\r%s%*s", line.c_str(), std::max(0, drawnWidth_ - width), "");
  std::fflush(stderr);
  drawnWidth_ = width;
}
