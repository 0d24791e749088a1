// The checked allocator: zero-filled blocks of at most 65534 bytes, each
// recorded in a table of 211 chains keyed by the block's address, so that a
// block the allocator never handed out, or one freed twice, is caught.
#pragma once
#include <cstddef>
#include <cstdint>

// One record per live block, from the run-time heap.
struct MemBlockRecord {
  void* block;           // the block handed out
  uint32_t size;         // its byte count
  int32_t kind;          // always 0
  MemBlockRecord* next;  // next record of the same chain, or null
};

constexpr unsigned kMemBlockChains = 211;
extern MemBlockRecord* MemBlockTable[kMemBlockChains];

// (64 * b0 + 16 * b1 + 4 * b2 + b3) mod 211 over the low four address bytes,
// b0 the least significant.
unsigned MemBlockHash(const void* address);

// 0: a zero-filled block of count * size bytes stored in *place. 1: no memory
// and a null calling-function text; *place is untouched. Misuse is fatal.
int EMemCalloc(void** place, uint32_t count, uint32_t size, const char* callingFunction);
template <class T>
int EMemCalloc(T** place, uint32_t count, uint32_t size, const char* callingFunction) {
  return EMemCalloc(reinterpret_cast<void**>(place), count, size, callingFunction);
}

// The allocator's own checks. Their reports name them as users have always
// seen them, "__EMemCheck" and "__EMemFree"; the functions themselves drop
// the two underscores, which C++ reserves for the implementation.

// Returns only when block is live; fatal otherwise.
void EMemCheck(const void* block);
// Releases the block held in *place and sets *place to null; a null place is
// reported as a place that holds null.
void EMemFree(void** place);
template <class T>
void EMemFree(T** place) {
  EMemFree(reinterpret_cast<void**>(place));
}

// The largest block from maximum down by halves, then minimum itself. 0 with
// the block in *place and its size in *sizeObtained; 1 when not even the
// minimum could be had and name is null (with a name that is fatal).
int EMemCallocBestSize(void** place, uint32_t minimum, uint32_t maximum, uint32_t* sizeObtained,
                       const char* name);
template <class T>
int EMemCallocBestSize(T** place, uint32_t minimum, uint32_t maximum, uint32_t* sizeObtained,
                       const char* name) {
  return EMemCallocBestSize(reinterpret_cast<void**>(place), minimum, maximum, sizeObtained, name);
}

// 0 with the record (and the record before it, or the record itself when it
// heads its chain); 1 with both places null.
int MemBlockFind(const void* address, MemBlockRecord** record, MemBlockRecord** previous);
// Takes the record out of its chain and gives block and record back.
void MemBlockUnlink(MemBlockRecord* record, MemBlockRecord* previous);
// Records a new block at the head of its chain.
void s_calloc(void* block, uint32_t size);

// The heap under the allocator's blocks: the run-time's calloc and free by
// default; tests put a limited heap in place. The records come from the
// run-time heap too, unless recordCalloc and recordFree are given.
struct MemHeap {
  void* (*calloc)(size_t count, size_t size);
  void (*free)(void* block);
  void* (*recordCalloc)(size_t count, size_t size) = nullptr;
  void (*recordFree)(void* record) = nullptr;
};
void SetMemHeap(const MemHeap* heap);  // null restores the run-time heap
