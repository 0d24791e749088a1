// Movable global memory on the host. A handle points at a small record that
// holds the block's bytes, its size and its lock count; locking returns the
// bytes, and a reallocation may move them, as on Win32. Live records are kept
// in a list, so that a handle that is not one of them (freed, or never handed
// out) is refused without being read.
#include <cstdlib>
#include <cstring>

#include "winapi.h"

namespace {
constexpr uint32_t kMagic = 0x474D454Du;  // marks a live record

struct GlobalBlock {
  uint32_t magic;
  unsigned locks;
  size_t size;
  unsigned char* bytes;
  GlobalBlock* next;  // the next live block
};

HostGlobalAllocHook allocHook = nullptr;
GlobalBlock* liveBlocks = nullptr;

GlobalBlock* Live(HGLOBAL handle) {
  for (GlobalBlock* b = liveBlocks; b != nullptr; b = b->next)
    if (b == handle && b->magic == kMagic) return b;
  return nullptr;
}
}  // namespace

void HostSetGlobalAllocHook(HostGlobalAllocHook hook) { allocHook = hook; }

HGLOBAL GlobalAlloc(UINT flags, size_t bytes) {
  if (allocHook && !allocHook(bytes)) return nullptr;
  auto* b = static_cast<GlobalBlock*>(std::calloc(1, sizeof(GlobalBlock)));
  if (b == nullptr) return nullptr;
  // Every block is zero-filled here; GMEM_ZEROINIT only promises it.
  (void)flags;
  b->bytes = static_cast<unsigned char*>(std::calloc(bytes ? bytes : 1, 1));
  if (b->bytes == nullptr) {
    std::free(b);
    return nullptr;
  }
  b->magic = kMagic;
  b->size = bytes;
  b->next = liveBlocks;
  liveBlocks = b;
  return b;
}

HGLOBAL GlobalReAlloc(HGLOBAL handle, size_t bytes, UINT flags) {
  GlobalBlock* b = Live(handle);
  if (b == nullptr) return nullptr;
  if (allocHook && !allocHook(bytes)) return nullptr;
  auto* grown = static_cast<unsigned char*>(std::calloc(bytes ? bytes : 1, 1));
  if (grown == nullptr) return nullptr;
  std::memcpy(grown, b->bytes, b->size < bytes ? b->size : bytes);
  (void)flags;  // the new bytes are zero in any case
  std::free(b->bytes);
  b->bytes = grown;
  b->size = bytes;
  return b;
}

LPVOID GlobalLock(HGLOBAL handle) {
  GlobalBlock* b = Live(handle);
  if (b == nullptr) return nullptr;
  ++b->locks;
  return b->bytes;
}

BOOL GlobalUnlock(HGLOBAL handle) {
  GlobalBlock* b = Live(handle);
  if (b == nullptr || b->locks == 0) return FALSE;
  --b->locks;
  return b->locks != 0;
}

HGLOBAL GlobalFree(HGLOBAL handle) {
  GlobalBlock* b = Live(handle);
  if (b == nullptr) return handle;
  GlobalBlock** link = &liveBlocks;
  while (*link != b) link = &(*link)->next;
  *link = b->next;
  b->magic = 0;
  std::free(b->bytes);
  std::free(b);
  return nullptr;
}

size_t GlobalSize(HGLOBAL handle) {
  GlobalBlock* b = Live(handle);
  return b ? b->size : 0;
}
