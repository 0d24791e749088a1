// The decompressor's public entry: open, expand one member, close; the input
// and output the caller owns, what a call ended with (every fault a value),
// the coded conditions, and the requests the loader makes. Callers outside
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

// Supplies input: the input handle, a size, a second size (or scratch) and an
// exact flag, all of which it may set.
using DecompressInputSupplier = void (*)(HANDLE* inputHandle, uint32_t* compressedSize,
                                         uint32_t* expandedSize, int32_t* exactSize);
// Only its presence is looked at: it excuses a missing output handle.
using DecompressOutputSupplier = void (*)();

// ---- Input and output the caller owns ----------------------------------------
// Where the stored bytes come from: reads count bytes of the input handle in
// force (the request's, or a supplier's) into `into`; false unless all count
// arrived. Null read: the quiet file read of the handle (ReadFH).
struct DecompressSource {
  bool (*read)(void* context, HANDLE input, uint8_t* into, uint32_t count);
  void* context;
};
// Where the expanded bytes go: takes a chunk of count bytes (1 to 8192), which
// lie in the decompressor's buffers and are the caller's only during the call;
// false when they could not be written. Null write: the quiet file write to
// the output handle (WriteFH). A sink of its own
// excuses a missing output handle.
struct DecompressSink {
  bool (*write)(void* context, const uint8_t* bytes, uint32_t count);
  void* context;
};

// What a call asks for: the request's values as the loader has always passed
// them, the input and output it reads and writes, and how an open reports.
struct DecompressRequest {
  uint32_t mode;                          // MODE_* bits
  int32_t bufferClass;                    // input buffer class, read by open only
  HANDLE inputHandle;                     // -1: ask inputSupplier
  HANDLE outputHandle;
  DecompressInputSupplier inputSupplier;
  DecompressOutputSupplier outputSupplier;
  int32_t progressFlag;                   // nonzero: report after each chunk
  uint32_t compressedSize;                // stored bytes, check bytes included
  uint32_t expandedSize;                  // bytes to produce
  uint32_t* compressedLeftOut;            // receives the remaining byte allowance
  uint32_t* expandedLeftOut;              // receives the bytes not produced
  int32_t exactSize;                      // nonzero: compressedSize is the allowance
  uint32_t blockChecks;                   // low byte: pieces carry check values
  uint32_t escapeOnCheckFailure;          // low byte: a failed check is code 41390, else 41391
  uint32_t quietAllocation;               // open: a failed allocation is kNoMemory, not
                                          // the allocator's fatal report
  DecompressSource source;                // null read: the input handle's file
  DecompressSink sink;                    // null write: the output handle's file
};

// ---- What a call ended with ---------------------------------------------------
// Every fault is returned: the decompressor never reports, never ends the
// process and never jumps. What a fault means for the user is the caller's to
// say (the loader shows LookupMessage's text in its fatal box).
enum class DecompressStatus : uint32_t {
  kDone = 0,         // opened, closed, or the member produced and written
  kNoInput = 1,      // the input supplier gave no input: nothing read or written
  kCondition = 2,    // a coded condition ended the call (fault below)
  kWriteFailed = 3,  // the sink refused a chunk; the chunks before it are written
  kNoMemory = 4,     // a quiet open could not allocate (what it got is released)
  kCancelled = 5,    // the cancellation query answered yes (never, in this system)
};
// The coded condition, and for a failed piece check the piece's number
// counted from 1 within the member (else 0).
struct DecompressFault {
  uint32_t code;
  uint32_t piece;
};
struct DecompressResult {
  DecompressStatus status;
  DecompressFault fault;  // kCondition only
};
inline bool DecompressFailed(const DecompressResult& r) {
  return r.status == DecompressStatus::kCondition || r.status == DecompressStatus::kWriteFailed ||
         r.status == DecompressStatus::kNoMemory;
}

DecompressResult Decompress(const DecompressRequest& request);

// The text of a coded condition, the one text this system has for them all
// (its code and the tagged arguments would select among texts): what the
// loader's fatal box shows for every coded condition.
constexpr int kMessageTagEnd = 2;  // the end tag of the argument list
const char* LookupMessage(uint32_t code, ...);

// ---- The loader's requests --------------------------------------------------
// A request of the given mode with the loader's settings: the smallest input
// buffer (4096 bytes, read by an open), no handles, the files of the handles
// as input and output, piece checks, and code 41390 for a failed one. The
// loader opens for expanding and closes with it.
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
constexpr uint32_t kCodePieceEscape = 41390;     // failed piece check, escapeOnCheckFailure set
constexpr uint32_t kCodePieceReported = 41391;   // failed piece check, escapeOnCheckFailure clear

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
