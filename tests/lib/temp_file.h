// Files for tests: a temporary file with given bytes, opened for reading.
#pragma once
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "winapi.h"

struct TempFile {
  std::string path;

  explicit TempFile(const std::vector<uint8_t>& bytes = {}) {
    char name[] = "/tmp/tarvex-test-XXXXXX";
    int fd = mkstemp(name);
    path = name;
    if (fd >= 0) {
      if (!bytes.empty() && write(fd, bytes.data(), bytes.size()) < 0) path.clear();
      close(fd);
    }
  }
  ~TempFile() { std::remove(path.c_str()); }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  std::vector<uint8_t> Read() const {
    std::vector<uint8_t> out;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
      int c;
      while ((c = std::fgetc(f)) != EOF) out.push_back(static_cast<uint8_t>(c));
      std::fclose(f);
    }
    return out;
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
