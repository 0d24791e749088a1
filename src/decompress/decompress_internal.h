// The decompressor's inner interfaces, shared by its own files only (callers
// outside the module use decompress.h, which also names the coded
// conditions): the process-wide state, the fault of the call in progress, and
// the expand driver.
#pragma once
#include <cstdint>

#include "decompress/decompress.h"
#include "format/lh5_format.h"

// Marks what runs once an open, a close or a member (and the faults): made
// small rather than fast, since the loader carries all of it and no byte of
// output passes through it.
#define TARVEX_COLD __attribute__((cold))

// ---- Process-wide state ---------------------------------------------------
// The window buffer holds the format's window, and is the largest chunk.
constexpr uint32_t kWindowMask = kLh5WindowSize - 1;

struct DecompressorState {
  uint8_t* windowBuffer;    // 8192 bytes ("press 3"): each chunk, and the window
  uint8_t* inputBuffer;     // the input fills ("press 1"), opened with MODE_EXPAND
  uint8_t* reserveBuffer;   // "press 2", opened with MODE_RESERVED; nothing uses it
  uint32_t inputSize;       // byte size of inputBuffer, from the open's bufferClass
  uint32_t reserveSize;     // byte size of reserveBuffer (the same)
  int32_t progressFlag;     // nonzero: ReportProgress after every chunk
  // The expand call in progress.
  HANDLE inputHandle;       // the reader's input handle (-1 before it is known)
  HANDLE outputHandle;      // receives the chunks (through the sink)
  DecompressSource source;  // reads the input handle's bytes
  DecompressSink sink;      // takes the chunks
  uint32_t bytesToProduce;  // output bytes still owed
  DecompressFault fault;    // the first coded condition of the call (code 0: none)
};
extern TARVEX_PER_THREAD DecompressorState decompressor;

// ---- Faults ---------------------------------------------------------------
// A coded condition ends the call in progress. The place that meets it
// records it (the first one stays) and returns a harmless value; every
// caller on the way up looks at DecodeFaulted() before it uses what it got or
// touches anything the caller of Decompress can see (the window, the output,
// the input file), and returns at once. Nothing is written between the
// condition and the return of the call.
void RaiseCondition(uint32_t code, uint32_t piece = 0);
inline bool DecodeFaulted() { return decompressor.fault.code != 0; }

int CancelRequested();
void ReportProgress();

// Writes every owed output byte in chunks: kDone, kCondition, kWriteFailed or
// kCancelled.
DecompressStatus ExpandStream();
