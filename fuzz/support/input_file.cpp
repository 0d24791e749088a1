/*
 * Empties and refills one descriptor's file, so each call replaces what the last returned path
 * held.
 */
#include "support/input_file.h"

#include <sys/mman.h>
#include <sys/types.h>
#include <unistd.h>

std::string InputAsFile(const uint8_t* data, size_t size) {
  static int file = -1;
  if (file < 0) file = memfd_create("fuzz-input", 0);
  // Without the cut, a 10-byte input after a 100-byte one would keep 90 stale bytes.
  if (file < 0 || ftruncate(file, 0) != 0) return "";
  for (size_t done = 0; done < size;) {
    ssize_t n = pwrite(file, data + done, size - done, static_cast<off_t>(done));
    if (n <= 0) return "";
    done += static_cast<size_t>(n);
  }
  return "/proc/self/fd/" + std::to_string(file);
}
