// The run-time heap of the loader: blocks of the process heap, zero-filled
// where calloc is asked.
#include <cstddef>
#include <cstdint>

#include "winapi.h"

extern "C" void* calloc(size_t count, size_t size) {
  if (size != 0 && count > SIZE_MAX / size) return nullptr;  // the product would wrap
  return HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, count * size);
}

extern "C" void free(void* block) {
  if (block != nullptr) HeapFree(GetProcessHeap(), 0, block);
}
