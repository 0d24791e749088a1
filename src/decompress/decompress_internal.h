// The decompressor's inner interfaces, shared by its own files only (callers
// outside the module use decompress.h, which also names the coded
// conditions): the process-wide state, the message lookup, and the expand
// driver.
#pragma once
#include <cstdint>

#include "decompress/decompress.h"
#include "format/lh5_format.h"

// ---- Coded conditions -----------------------------------------------------
// Tags of LookupMessage's argument list; every call passes only the end tag.
constexpr int kMessageTagEnd = 2;

// The text of a code. In this system it does not return: it reports the fixed
// fatal message through FatalError.
[[noreturn]] const char* LookupMessage(uint32_t code, ...);
// Records the condition in lastDecompressCondition and hands the text of its
// code to the handler (null: the default handler). Since the lookup ends the
// run, so does every coded condition.
[[noreturn]] void RaiseCondition(DecompressTextHandler handler, uint32_t code, uint32_t piece = 0);
void DefaultDecompressHandler(const char* text);
int CancelRequested();
void ReportProgress();

// ---- Process-wide state ---------------------------------------------------
// The window buffer holds the format's window, and is the largest chunk.
constexpr uint32_t kWindowMask = kLh5WindowSize - 1;

struct DecompressorState {
  uint8_t* windowBuffer;    // 8192 bytes ("press 3"): each chunk, and the window
  uint8_t* inputBuffer;     // the input fills ("press 1"), opened with MODE_EXPAND
  uint8_t* reserveBuffer;   // "press 2", opened with MODE_RESERVED; nothing uses it
  uint32_t inputSize;       // byte size of inputBuffer, from the open's bufferClass
  uint32_t reserveSize;     // byte size of reserveBuffer (the same)
  DecompressTextHandler messageHandler;  // in force: the request's or the default
  DecompressTextHandler errorHandler;
  int32_t progressFlag;     // nonzero: ReportProgress after every chunk
  // The expand call in progress.
  HANDLE inputHandle;       // the reader's input handle (-1 before it is known)
  HANDLE outputHandle;      // receives the chunks
  uint32_t bytesToProduce;  // output bytes still owed
};
extern TARVEX_PER_THREAD DecompressorState decompressor;

// Writes every owed output byte in chunks; 0 when done, 1 when cancelled.
uint32_t ExpandStream();
