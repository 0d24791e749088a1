// Gathers the decoder's chunks for one output into large writes: the decoder
// hands its sink each 8 KiB chunk as it is made, and a system call per chunk
// costs more than the decoding of it; one call per 256 KiB does not.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

class GatheredOutput {
 public:
  explicit GatheredOutput(int fd);
  // What is still held when it goes is dropped: Flush first to keep it.
  GatheredOutput(const GatheredOutput&) = delete;
  GatheredOutput& operator=(const GatheredOutput&) = delete;

  // Every byte taken from now on is shown to observer first (for checksums).
  void Observe(const std::function<void(const uint8_t*, size_t)>* observer) { observer_ = observer; }
  // Takes count bytes, writing the buffer out when it fills; 0 or an errno value.
  int Add(const void* bytes, size_t count);
  // Writes what is held; 0 or an errno value.
  int Flush();
  int Fd() const { return fd_; }

 private:
  int fd_;
  std::unique_ptr<uint8_t[]> buffer_;
  size_t held_ = 0;
  const std::function<void(const uint8_t*, size_t)>* observer_ = nullptr;
};
