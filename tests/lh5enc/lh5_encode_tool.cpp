// Test helper: the raw LH5 stream of standard input on standard output, with
// no piece framing, for the peer tests that wrap it in an LHA archive. With
// --fast, the encoder's fast setting.
#include <cstdio>
#include <cstring>
#include <vector>

#include "lh5enc/lh5_encoder.h"

namespace {
struct StdoutSink : ByteSink {
  void Write(const uint8_t* bytes, size_t count) override { std::fwrite(bytes, 1, count, stdout); }
};
}  // namespace

int main(int argc, char** argv) {
  StdoutSink sink;
  const bool fast = argc > 1 && std::strcmp(argv[1], "--fast") == 0;
  Lh5Encoder encoder(sink, fast ? kLh5Fast : Lh5Options());
  std::vector<uint8_t> chunk(1 << 16);
  size_t n;
  while ((n = std::fread(chunk.data(), 1, chunk.size(), stdin)) > 0) encoder.Write(chunk.data(), n);
  encoder.Finish();
  return std::fflush(stdout) == 0 ? 0 : 1;
}
