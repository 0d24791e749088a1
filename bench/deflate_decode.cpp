// deflate_decode, the decode benchmark's libdeflate side: the same corpus as
// deflate streams, decoded into memory as red_decode decodes the library.
//
//   deflate_decode pack LEVEL OUT FILE...   compresses each FILE on its own
//       with libdeflate at LEVEL into OUT: per file its stream's size and its
//       expanded size (32 bits each, little-endian), then the stream
//   deflate_decode OUT [ROUNDS]             decodes every stream of OUT
//       ROUNDS times (default 5) into one buffer, and prints the best round
//       as red_decode does: "S seconds, B bytes, M MB/s"
//
// The streams are read into memory first, so that a round is decoding alone.
#include <libdeflate.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {
bool ReadFile(const char* path, std::vector<uint8_t>* bytes) {
  FILE* f = std::fopen(path, "rb");
  if (f == nullptr) return false;
  uint8_t buffer[1 << 16];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes->insert(bytes->end(), buffer, buffer + n);
  const bool ok = !std::ferror(f);
  std::fclose(f);
  return ok;
}

void PutLe32(std::vector<uint8_t>* out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<uint8_t>(v >> (8 * i)));
}
uint32_t GetLe32(const uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

int Pack(int level, const char* outPath, int count, char** files) {
  libdeflate_compressor* c = libdeflate_alloc_compressor(level);
  if (c == nullptr) return 2;
  std::vector<uint8_t> out;
  uint64_t in = 0, packed = 0;
  for (int i = 0; i < count; ++i) {
    std::vector<uint8_t> data;
    if (!ReadFile(files[i], &data)) {
      std::fprintf(stderr, "deflate_decode: cannot read %s\n", files[i]);
      return 1;
    }
    std::vector<uint8_t> stream(libdeflate_deflate_compress_bound(c, data.size()));
    const size_t size = libdeflate_deflate_compress(c, data.data(), data.size(), stream.data(),
                                                    stream.size());
    PutLe32(&out, static_cast<uint32_t>(size));
    PutLe32(&out, static_cast<uint32_t>(data.size()));
    out.insert(out.end(), stream.begin(), stream.begin() + size);
    in += data.size();
    packed += size;
  }
  libdeflate_free_compressor(c);
  FILE* f = std::fopen(outPath, "wb");
  if (f == nullptr || std::fwrite(out.data(), 1, out.size(), f) != out.size() || std::fclose(f) != 0)
    return 1;
  std::printf("%llu bytes into %llu, ratio %.3f\n", static_cast<unsigned long long>(in),
              static_cast<unsigned long long>(packed), in ? double(packed) / in : 0.0);
  return 0;
}

// One round: the bytes produced, or 0 when a stream does not decode.
uint64_t DecodeAll(libdeflate_decompressor* d, const std::vector<uint8_t>& all,
                   std::vector<uint8_t>& out) {
  uint64_t produced = 0;
  for (size_t at = 0; at + 8 <= all.size();) {
    const uint32_t size = GetLe32(&all[at]), expanded = GetLe32(&all[at + 4]);
    at += 8;
    if (out.size() < expanded) out.resize(expanded);
    size_t got = 0;
    if (libdeflate_deflate_decompress(d, &all[at], size, out.data(), expanded, &got) !=
            LIBDEFLATE_SUCCESS ||
        got != expanded)
      return 0;
    produced += got;
    at += size;
  }
  return produced;
}
}  // namespace

int main(int argc, char** argv) {
  if (argc >= 4 && std::strcmp(argv[1], "pack") == 0)
    return Pack(std::atoi(argv[2]), argv[3], argc - 4, argv + 4);
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: deflate_decode pack LEVEL OUT FILE... | deflate_decode OUT [ROUNDS]\n");
    return 2;
  }
  const int rounds = argc == 3 ? std::atoi(argv[2]) : 5;
  std::vector<uint8_t> all;
  if (!ReadFile(argv[1], &all)) return 1;
  libdeflate_decompressor* d = libdeflate_alloc_decompressor();
  std::vector<uint8_t> out;
  double best = 1e30;
  uint64_t produced = 0;
  for (int i = 0; i < rounds; ++i) {
    const auto start = std::chrono::steady_clock::now();
    produced = DecodeAll(d, all, out);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    if (produced == 0) {
      std::fprintf(stderr, "deflate_decode: a stream does not decode\n");
      return 1;
    }
    if (took.count() < best) best = took.count();
  }
  libdeflate_free_decompressor(d);
  std::printf("%.6f seconds, %llu bytes, %.1f MB/s\n", best,
              static_cast<unsigned long long>(produced), produced / best / 1e6);
  return 0;
}
