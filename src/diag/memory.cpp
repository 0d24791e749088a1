// The checked allocator. Records go in at the head of their chain, so an
// allocation is constant time and a lookup walks one short chain.
#include "diag/memory.h"

#include <cstdlib>
#include <cstring>

#include "diag/fatal.h"

// A block's life runs through one pair of calls: EMemCalloc bounds the size, takes memory from the
// current heap and files a record through s_calloc; EMemFree proves the address is on record,
// finds that record and has MemBlockUnlink drop both. The table and the heap pointer are
// process-wide, and chain order carries no meaning beyond newest first.
MemBlockRecord* MemBlockTable[kMemBlockChains] = {};

namespace {
constexpr uint64_t kLargestBlock = 65534;

const MemHeap runtimeHeap = {std::calloc, std::free};
const MemHeap* heap = &runtimeHeap;
}  // namespace

// Change heaps only while no block is live: MemBlockUnlink releases through the heap current at
// that time, not the one that supplied the block.
void SetMemHeap(const MemHeap* h) { heap = h ? h : &runtimeHeap; }

namespace {
// The two record hooks are tested separately, so a heap must give both or neither, or records
// would be freed by the wrong routine.
void* RecordCalloc() {
  return heap->recordCalloc ? heap->recordCalloc(1, sizeof(MemBlockRecord))
                            : std::calloc(1, sizeof(MemBlockRecord));
}

void RecordFree(MemBlockRecord* record) {
  if (heap->recordFree) heap->recordFree(record);
  else std::free(record);
}
}  // namespace

unsigned MemBlockHash(const void* address) {
  // On a 64-bit host only the low four bytes of the address take part.
  uint32_t a = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(address));
  unsigned b0 = a & 0xFF, b1 = (a >> 8) & 0xFF, b2 = (a >> 16) & 0xFF, b3 = a >> 24;
  // Address 0x00012340 gives 64 * 64 + 16 * 35 + 4 * 1 + 0 = 4660, and 4660 mod 211 is chain 18.
  return (64 * b0 + 16 * b1 + 4 * b2 + b3) % kMemBlockChains;
}

void s_calloc(void* block, uint32_t size) {
  auto* record = static_cast<MemBlockRecord*>(RecordCalloc());
  if (record == nullptr) FatalError("s_calloc:new_block");
  record->block = block;
  record->size = size;
  record->kind = 0;
  unsigned chain = MemBlockHash(block);
  record->next = MemBlockTable[chain];
  MemBlockTable[chain] = record;
}

int EMemCalloc(void** place, uint32_t count, uint32_t size, const char* callingFunction) {
  // 65536 * 65536 would be 0 in 32 bits and be reported as a zero-length block.
  uint64_t n = static_cast<uint64_t>(count) * size;  // cannot wrap in 64 bits
  if (n > kLargestBlock)
    FatalMemoryError("EMemCalloc", "Internal memory error: Block too large to allocate");
  if (n == 0)
    FatalMemoryError("EMemCalloc", "Internal memory error: Attempted to allocate zero-len block");
  void* block = heap->calloc(1, static_cast<size_t>(n));
  if (block == nullptr) {
    // EMemCallocBestSize passes null here so that it can retry with a smaller size.
    if (callingFunction == nullptr) return 1;
    FatalMemoryError(callingFunction, "Out of memory in EMemCalloc");
  }
  s_calloc(block, static_cast<uint32_t>(n));
  *place = block;
  return 0;
}

int MemBlockFind(const void* address, MemBlockRecord** record, MemBlockRecord** previous) {
  MemBlockRecord* scratch;
  if (previous == nullptr) previous = &scratch;
  MemBlockRecord* head = MemBlockTable[MemBlockHash(address)];
  *record = head;
  *previous = head;
  for (MemBlockRecord* r = head; r != nullptr; r = r->next) {
    if (r->block == address) {
      *record = r;
      return 0;
    }
    *previous = r;
  }
  *record = nullptr;
  *previous = nullptr;
  return 1;
}

void MemBlockUnlink(MemBlockRecord* record, MemBlockRecord* previous) {
  // The chain must be computed before the block field is cleared below. Testing the head first
  // means previous is used only for a record further down.
  unsigned chain = MemBlockHash(record->block);
  if (MemBlockTable[chain] == record) MemBlockTable[chain] = record->next;
  else previous->next = record->next;
  heap->free(record->block);
  record->block = nullptr;
  RecordFree(record);
}

void EMemCheck(const void* block) {
  if (block == nullptr)
    FatalMemoryError("__EMemCheck", "Block checking called on a NULL pointer");
  MemBlockRecord *record, *previous;
  if (MemBlockFind(block, &record, &previous) != 0)
    FatalMemoryError("__EMemCheck", "Memory check failed, block not allocated by EMemCalloc()");
}

void EMemFree(void** place) {
  if (place == nullptr || *place == nullptr) FatalMemoryError("__EMemFree", "Attempt to free unallocated memory");
  EMemCheck(*place);
  MemBlockRecord *record, *previous;
  // This lookup cannot fail, since EMemCheck has just found the same address.
  MemBlockFind(*place, &record, &previous);
  MemBlockUnlink(record, previous);
  *place = nullptr;
}

int EMemCallocBestSize(void** place, uint32_t minimum, uint32_t maximum, uint32_t* sizeObtained,
                       const char* name) {
  *sizeObtained = maximum;
  // With maximum 60000 and minimum 10000 the tries are 60000, 30000 and 15000; 7500 is below the
  // minimum, so the loop ends and 10000 is tried last. Both bounds must lie in 1 to 65534, as
  // EMemCalloc ends the run on other sizes even with a null name.
  for (;;) {
    if (EMemCalloc(place, 1, *sizeObtained, nullptr) == 0) return 0;
    *sizeObtained /= 2;
    if (!(minimum < *sizeObtained)) break;
  }
  if (EMemCalloc(place, 1, minimum, nullptr) == 0) {
    *sizeObtained = minimum;
    return 0;
  }
  if (name != nullptr) FatalError(name);
  return 1;
}
