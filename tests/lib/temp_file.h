// Files and folders for tests, made and read back with the standard library,
// so that the code under test is checked against an independent view of the
// disk; each goes, with what it holds, when its object goes. The one helper of
// its kind for the C++ tests of every build (it runs under Wine too).
#pragma once
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include "winapi.h"

#ifdef _WIN32
#include <process.h>
#else
#include <unistd.h>
#endif

// A fresh folder under the system's temporary folder.
class ScratchDir {
 public:
  ScratchDir() {
    static int serial = 0;
    const auto base = std::filesystem::temp_directory_path();
    for (;;) {
      dir_ = base / ("tarvex-test-" + std::to_string(Pid()) + "-" + std::to_string(serial++));
      if (std::filesystem::create_directory(dir_)) break;
    }
  }
  ~ScratchDir() {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }
  std::string Dir() const { return dir_.string(); }

 private:
#ifdef _WIN32
  static long Pid() { return _getpid(); }
#else
  static long Pid() { return getpid(); }
#endif
  std::filesystem::path dir_;
};

inline void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline bool Exists(const std::string& path) { return std::filesystem::exists(path); }

// One file holding the given bytes, in a scratch folder of its own.
struct TempFile {
  ScratchDir dir;
  std::string path = dir.Path("file");

  TempFile() { WriteBytes(path, ""); }
  explicit TempFile(const std::string& bytes) { WriteBytes(path, bytes); }
  explicit TempFile(const std::vector<uint8_t>& bytes)
      : TempFile(std::string(bytes.begin(), bytes.end())) {}

  std::vector<uint8_t> Read() const {
    const std::string bytes = ReadBytes(path);
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
  }
};

// A handle open for reading or writing; closed when it goes.
struct OpenHandle {
  HANDLE handle = INVALID_HANDLE_VALUE;
  OpenHandle(const std::string& path, bool write) {
    handle = CreateFileA(path.c_str(), write ? GENERIC_WRITE : GENERIC_READ, 0, nullptr,
                         write ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  }
  ~OpenHandle() {
    if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  }
  OpenHandle(const OpenHandle&) = delete;
  OpenHandle& operator=(const OpenHandle&) = delete;
  uint32_t Position() const { return SetFilePointer(handle, 0, nullptr, FILE_CURRENT); }
};
