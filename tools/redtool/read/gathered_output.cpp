#include "redtool/read/gathered_output.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {
constexpr size_t kGatherBytes = 256 * 1024;

int WriteAll(int fd, const uint8_t* bytes, size_t count) {
  while (count > 0) {
    const ssize_t n = write(fd, bytes, count);
    if (n < 0 && errno == EINTR) continue;
    // A write of 0 sets no errno; EIO keeps it from passing as success.
    if (n <= 0) return n < 0 ? errno : EIO;
    bytes += n;
    count -= static_cast<size_t>(n);
  }
  return 0;
}
}  // namespace

GatheredOutput::GatheredOutput(int fd) : fd_(fd), buffer_(new uint8_t[kGatherBytes]) {}

int GatheredOutput::Add(const void* bytes, size_t count) {
  if (observer_) (*observer_)(static_cast<const uint8_t*>(bytes), count);
  // With 250000 bytes held, 16384 more would pass 262144: the held ones go out first, which keeps
  // the order.
  if (held_ + count > kGatherBytes) {
    if (int err = Flush()) return err;
    if (count >= kGatherBytes) return WriteAll(fd_, static_cast<const uint8_t*>(bytes), count);
  }
  std::memcpy(buffer_.get() + held_, bytes, count);
  held_ += count;
  return 0;
}

int GatheredOutput::Flush() {
  const size_t n = held_;
  // Reset before the write, so a failed Flush drops its bytes and a later one cannot repeat them.
  held_ = 0;
  return WriteAll(fd_, buffer_.get(), n);
}
