// StubAlloc: zero-filled blocks from a heap of our own between the
// uninitialised data and the stack (both ends come from the linker script).
// The search takes blocks on entering a directory and gives them back on
// leaving it, so the heap works as a stack: a released block that is the last
// one taken is popped at once, together with released blocks below it.
#include "stub.h"

#include "../runtime/text.h"

extern "C" char __heap_start[], __heap_end[];

namespace {

struct BlockHeader {
  BlockHeader* previous;  // the block taken before this one, or null
  u16 size;               // bytes of the block after this header
  bool released;
};

BlockHeader* lastBlock;
char* heapTop;

}  // namespace

void* StubAlloc(u16 count, u16 size, const char* name) {
  if (!heapTop) heapTop = __heap_start;
  u32 bytes = (u32)count * size;
  u32 needed = (sizeof(BlockHeader) + bytes + 1) & ~1UL;
  if (bytes > 0xFFF0 || needed > (u32)(__heap_end - heapTop)) ShowRerunHelp(name);
  BlockHeader* block = (BlockHeader*)heapTop;
  block->previous = lastBlock;
  block->size = (u16)bytes;
  block->released = false;
  char* data = heapTop + sizeof(BlockHeader);
  memset(data, 0, bytes);
  heapTop += needed;
  lastBlock = block;
  return data;
}

void StubFree(void* data) {
  if (!data) return;
  BlockHeader* block = (BlockHeader*)((char*)data - sizeof(BlockHeader));
  block->released = true;
  while (lastBlock && lastBlock->released) {
    heapTop = (char*)lastBlock;
    lastBlock = lastBlock->previous;
  }
}
