// Where written bytes go: the LH5 encoder's stream, the piece framing that
// wraps it, and whatever holds the finished bytes (host tools only).
#pragma once
#include <cstddef>
#include <cstdint>

struct ByteSink {
  virtual void Write(const uint8_t* bytes, size_t count) = 0;
  virtual ~ByteSink() = default;
};
