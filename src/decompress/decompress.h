// The decompressor's public entry: open, expand one member, close; the coded
// conditions it raises, and the requests the loader makes. Callers outside
// src/decompress include this header only; the module's own files share
// decompress_internal.h.
#pragma once
#include <cstdint>

#include "format/lh5_format.h"
#include "winapi.h"

constexpr uint32_t MODE_RESERVED = 1;
constexpr uint32_t MODE_EXPAND = 2;
constexpr uint32_t MODE_OPEN = 4;
constexpr uint32_t MODE_CLOSE = 8;

// Receives a text (a message or an error).
using DecompressTextHandler = void (*)(const char* text);
// Supplies input: the input handle, a size, a second size (or scratch) and an
// exact flag, all of which it may set.
using DecompressInputSupplier = void (*)(HANDLE* inputHandle, uint32_t* compressedSize,
                                         uint32_t* expandedSize, int32_t* exactSize);
// Only its presence is looked at: it excuses a missing output handle.
using DecompressOutputSupplier = void (*)();

// Sixteen 32-bit values on the win32 build, passed by value.
struct DecompressRequest {
  uint32_t mode;                          // MODE_* bits
  int32_t bufferClass;                    // input buffer class, read by open only
  HANDLE inputHandle;                     // -1: ask inputSupplier
  HANDLE outputHandle;
  DecompressInputSupplier inputSupplier;
  DecompressOutputSupplier outputSupplier;
  DecompressTextHandler messageHandler;   // null: the default handler
  DecompressTextHandler errorHandler;     // null: the default handler
  int32_t progressFlag;                   // nonzero: report after each chunk
  uint32_t compressedSize;                // stored bytes, check bytes included
  uint32_t expandedSize;                  // bytes to produce
  uint32_t* compressedLeftOut;            // receives the remaining byte allowance
  uint32_t* expandedLeftOut;              // receives the bytes not produced
  int32_t exactSize;                      // nonzero: compressedSize is the allowance
  uint32_t blockChecks;                   // low byte: pieces carry check values
  uint32_t escapeOnCheckFailure;          // low byte: a failed check takes the escape
};
static_assert(sizeof(void*) != 4 || sizeof(DecompressRequest) == 64,
              "the request is sixteen 32-bit values");

uint32_t Decompress(DecompressRequest request);

// ---- The loader's requests --------------------------------------------------
// A request of the given mode with the loader's settings: the smallest input
// buffer (4096 bytes, read by an open), no handles, piece checks and the
// escape on a failed one. The loader opens for expanding and closes with it.
inline DecompressRequest LoaderRequest(uint32_t mode) {
  DecompressRequest request = {};
  request.mode = mode;
  request.bufferClass = 0;
  request.inputHandle = INVALID_HANDLE_VALUE;
  request.outputHandle = INVALID_HANDLE_VALUE;
  request.blockChecks = 1;
  request.escapeOnCheckFailure = 1;
  return request;
}
inline DecompressRequest LoaderOpenRequest() { return LoaderRequest(MODE_OPEN | MODE_EXPAND); }
inline DecompressRequest LoaderCloseRequest() { return LoaderRequest(MODE_CLOSE); }

// The expand of one compressed member whose record was just read: exactly
// its storedSize bytes from the library's position, expandedSize bytes into
// output, every piece checked.
inline DecompressRequest LoaderExpandRequest(HANDLE library, HANDLE output, uint32_t storedSize,
                                             uint32_t expandedSize) {
  DecompressRequest request = LoaderRequest(MODE_EXPAND);
  request.bufferClass = 100;  // read at open only: no effect here
  request.inputHandle = library;
  request.outputHandle = output;
  request.compressedSize = storedSize;
  request.expandedSize = expandedSize;
  request.exactSize = 1;
  return request;
}

// ---- Coded conditions -------------------------------------------------------
constexpr uint32_t kCodeDefaultCaption = 500;
constexpr uint32_t kCodeNotOpenedFor = 505;      // a direction the open did not prepare
constexpr uint32_t kCodeBadBufferClass = 506;
constexpr uint32_t kCodeNoInput = 507;
constexpr uint32_t kCodeNoOutput = 508;
constexpr uint32_t kCodeNoMode = 511;
constexpr uint32_t kCodeBadCodeSpace = 2450;     // lengths that do not fill the code space
constexpr uint32_t kCodeLengthTooLong = 2451;    // a code length above 16
constexpr uint32_t kCodeNestedInput = 41350;
constexpr uint32_t kCodeInputPastEnd = 41352;
constexpr uint32_t kCodeShortRead = 41353;
constexpr uint32_t kCodePieceEscape = 41390;     // failed piece check, escape taken
constexpr uint32_t kCodePieceReported = 41391;   // failed piece check, decoding goes on


// The last coded condition raised, kept for tools that take over the fatal
// exit and want to say what went wrong: its code, and for a failed piece check
// the piece's number counted from 1 within the member (else 0).
struct DecompressCondition {
  uint32_t code;
  uint32_t piece;
};
extern TARVEX_PER_THREAD DecompressCondition lastDecompressCondition;

// How the last expand's stream ended against its expanded size, for tools
// that hold a member to end exactly there: the bytes of a match still owed
// beyond it, and the symbols its last block still holds. Both 0 for a stream
// that ends where the member does. Only an expand that produced bytes sets
// them.
struct DecompressStreamEnd {
  uint32_t pendingCopy;
  uint32_t symbolsLeft;
};
DecompressStreamEnd DecompressLeftOver();

// For tools that decode a library's members on several threads, each with a
// decompressor of its own (the host build keeps the decompressor's state per
// thread). A member's first matches may reach before its first byte, into
// what the previous member left in the window; a member whose stream does so
// is decoded again, after its predecessor, from the window that one left.
// The window buffer of this thread's decompressor, kLh5WindowSize bytes (null
// before the open):
uint8_t* DecompressWindow();
// Nonzero when the last expand's stream reached before its member's start.
uint32_t DecompressReachedBeforeStart();

// For tools and tests that take over the fatal exit and jump out of a
// Decompress call: sets the input reader back to not set up (so that the next
// expand does not find it busy) and clears lastDecompressCondition. What the
// open prepared stays. The loader never needs it: its fatal exits end the run.
void DecompressReset();
