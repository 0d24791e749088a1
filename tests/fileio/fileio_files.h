// What the file-layer tests write. Scratch folders and files are
// lib/temp_file.h's.
#pragma once
#include <cstddef>
#include <string>

#include "lib/temp_file.h"

namespace fileio_files {

// Bytes 0, 1, 2, ... 250, 0, 1, ... so that a copied run shows where it came from.
inline std::string Pattern(size_t length, size_t from = 0) {
  std::string bytes(length, '\0');
  for (size_t i = 0; i < length; ++i) bytes[i] = static_cast<char>((from + i) % 251);
  return bytes;
}

}  // namespace fileio_files
