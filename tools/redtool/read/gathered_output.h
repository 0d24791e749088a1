// Gathers the decoder's chunk writes to one output into large writes: the
// decoder writes each 8 KiB chunk as it is made, and a system call per chunk
// costs more than the decoding of it; one call per 256 KiB does not.
//
// While a GatheredOutput lives, every WriteFile of this thread to its file
// descriptor lands in its buffer (through the host's write hook); other
// threads and other files are not affected.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

class GatheredOutput {
 public:
  explicit GatheredOutput(int fd);
  ~GatheredOutput();  // what is still held is dropped: Flush first to keep it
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
  GatheredOutput* outer_;
  const std::function<void(const uint8_t*, size_t)>* observer_ = nullptr;
};
