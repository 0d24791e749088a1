// Small files for the file-layer tests, made and read back with the standard
// library so that the operations under test check themselves against an
// independent view of the disk.
#pragma once
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

namespace fileio_files {

// A fresh directory under the system's temporary directory, removed with its
// files at the end of the test.
class ScratchDir {
 public:
  ScratchDir() {
    static int serial = 0;
    auto base = std::filesystem::temp_directory_path();
    for (;;) {
      dir_ = base / ("tarvex-fileio-" + std::to_string(Pid()) + "-" + std::to_string(serial++));
      if (std::filesystem::create_directory(dir_)) break;
    }
  }
  ~ScratchDir() {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }
  std::string Dir() const { return dir_.string(); }

 private:
  static long Pid();
  std::filesystem::path dir_;
};

// Bytes 0, 1, 2, ... 250, 0, 1, ... so that a copied run shows where it came from.
inline std::string Pattern(size_t length, size_t from = 0) {
  std::string bytes(length, '\0');
  for (size_t i = 0; i < length; ++i) bytes[i] = static_cast<char>((from + i) % 251);
  return bytes;
}

inline void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline bool Exists(const std::string& path) { return std::filesystem::exists(path); }

}  // namespace fileio_files

#ifdef _WIN32
#include <process.h>
inline long fileio_files::ScratchDir::Pid() { return _getpid(); }
#else
#include <unistd.h>
inline long fileio_files::ScratchDir::Pid() { return getpid(); }
#endif
