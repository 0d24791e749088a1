// The decompressor's entry: open, expand one member, close; the expand driver
// that produces and writes chunks; the coded conditions and their messages.
//
// The error escape (escape.h) is armed by each expand call before the
// input reader is set up; the reader jumps to it after a failed piece check
// has been reported. The code between holds nothing that needs undoing beyond
// the reader, which the expand call resets when it comes back.
#include <cstdarg>

#include "decompress/bit_input.h"
#include "decompress/block_decoder.h"
#include "decompress/decode_tables.h"
#include "decompress/decompress_internal.h"
#include "decompress/input.h"
#include "diag/fatal.h"
#include "diag/memory.h"
#include "diag/process_values.h"
#include "fileio/fileio.h"

TARVEX_PER_THREAD DecompressorState decompressor;
TARVEX_PER_THREAD DecompressCondition lastDecompressCondition;

namespace {
constexpr uint32_t kNotExactSlack = kPieceBytes + 1;  // allowance beyond an inexact size

bool IsBelowOne(HANDLE h) { return reinterpret_cast<intptr_t>(h) < 1; }
bool IsMinusOne(HANDLE h) { return reinterpret_cast<intptr_t>(h) == -1; }

// Input buffer bytes of a buffer class; false for a class that has none.
bool BufferClassSize(int32_t bufferClass, uint32_t* size) {
  switch (bufferClass) {
    case 0: *size = 4096; return true;
    case 50: *size = 28672; return true;
    case 100: *size = 28672; return true;
    case 200: *size = 61440; return true;
    default: return false;
  }
}

void Open(const DecompressRequest& request) {
  DecompressorState& s = decompressor;
  // A second open without a close leaves everything as it is.
  if (s.inputBuffer != nullptr || s.reserveBuffer != nullptr) return;
  uint32_t size = 0;
  if (BufferClassSize(request.bufferClass, &size)) {
    s.inputSize = s.reserveSize = size;
  } else {
    RaiseCondition(s.errorHandler, kCodeBadBufferClass);
  }
  if (s.windowBuffer == nullptr) EMemCalloc(&s.windowBuffer, kLh5WindowSize, 1, "press 3");
  if (request.mode & MODE_EXPAND) EMemCalloc(&s.inputBuffer, s.inputSize, 1, "press 1");
  if (request.mode & MODE_RESERVED) EMemCalloc(&s.reserveBuffer, s.reserveSize, 1, "press 2");
  AllocDecodeTables();
}

void Close() {
  DecompressorState& s = decompressor;
  if (s.inputBuffer == nullptr && s.reserveBuffer == nullptr) return;
  EMemFree(&s.windowBuffer);
  if (s.inputBuffer) EMemFree(&s.inputBuffer);
  if (s.reserveBuffer) EMemFree(&s.reserveBuffer);
  FreeDecodeTables();
  s.messageHandler = s.errorHandler = nullptr;
}

uint32_t Expand(const DecompressRequest& request) {
  DecompressorState& s = decompressor;
  if (IsBelowOne(request.inputHandle) && request.inputSupplier == nullptr)
    RaiseCondition(s.errorHandler, kCodeNoInput);
  if (IsBelowOne(request.outputHandle) && request.outputSupplier == nullptr)
    RaiseCondition(s.errorHandler, kCodeNoOutput);

  uint32_t compressedSize = request.compressedSize;
  uint32_t expandedSize = request.expandedSize;
  int32_t exactSize = request.exactSize;
  s.inputHandle = INVALID_HANDLE_VALUE;
  if (IsMinusOne(request.inputHandle)) {
    request.inputSupplier(&s.inputHandle, &compressedSize, &expandedSize, &exactSize);
    if (IsBelowOne(s.inputHandle)) return 1;  // no input: nothing read or written
  } else {
    s.inputHandle = request.inputHandle;
  }

  s.bytesToProduce = expandedSize;
  bitInput = BitInput{};  // nothing of the previous member's reader is left
  bitInput.byteAllowance = exactSize != 0 ? compressedSize : compressedSize + kNotExactSlack;

  // Exactly no stored bytes: the bit reader would never ask the input reader
  // and would decode zero bytes of its own. Bytes to produce from an empty
  // input mean that the input has ended.
  if (exactSize != 0 && compressedSize == 0 && expandedSize != 0)
    RaiseCondition(s.errorHandler, kCodeInputPastEnd);

  // volatile: the value must survive the jump back from the escape.
  volatile uint32_t result = 1;
  EscapePoint escape;
  if (!ESCAPE_TAKEN(escape)) {
    InputOpen(s.inputHandle, s.inputBuffer, s.inputSize, bitInput.byteAllowance, compressedSize,
              s.messageHandler, s.errorHandler, request.inputSupplier,
              static_cast<uint8_t>(request.blockChecks),
              static_cast<uint8_t>(request.escapeOnCheckFailure), &escape);
    s.outputHandle = request.outputHandle;
    result = ExpandStream();
  }
  InputClose();
  if (request.compressedLeftOut) *request.compressedLeftOut = ByteAllowanceLeft();
  if (request.expandedLeftOut) *request.expandedLeftOut = s.bytesToProduce;
  return result != 0 ? 1 : 0;
}
}  // namespace

uint32_t Decompress(DecompressRequest request) {
  DecompressorState& s = decompressor;
  s.messageHandler = request.messageHandler ? request.messageHandler : DefaultDecompressHandler;
  s.errorHandler = request.errorHandler ? request.errorHandler : DefaultDecompressHandler;
  s.progressFlag = request.progressFlag;

  if (!(request.mode & MODE_OPEN)) {
    if (((request.mode & MODE_EXPAND) && s.inputBuffer == nullptr) ||
        ((request.mode & MODE_RESERVED) && s.reserveBuffer == nullptr))
      RaiseCondition(s.errorHandler, kCodeNotOpenedFor);
  }
  if (request.mode & MODE_OPEN) {
    Open(request);
    return 0;
  }
  if (request.mode & MODE_CLOSE) {
    Close();
    return 0;
  }
  if (request.mode & MODE_EXPAND) return Expand(request);
  if (request.mode & MODE_RESERVED) return 0;
  RaiseCondition(s.errorHandler, kCodeNoMode);
}

uint32_t ExpandStream() {
  DecompressorState& s = decompressor;
  if (s.bytesToProduce == 0) {
    // Nothing to decode (an empty member: one bare check pair). The first
    // fill is still read and checked, which is all of such a member's stored
    // data; the decoder is not started, so the fill's lack of stream bytes
    // is no lack of input.
    if (compressedInput.totalAllowance > 0) InputRefill();
    // A started decoder would have fetched its first 16 bits, two bytes of
    // the allowance (the fill's first byte and the end of the input for a
    // bare check pair); the allowance left reads as after that.
    constexpr uint32_t kStartBytes = 2;
    bitInput.byteAllowance -= bitInput.byteAllowance < kStartBytes ? bitInput.byteAllowance
                                                                   : kStartBytes;
    return 0;
  }
  DecodeStart();
  while (s.bytesToProduce > 0) {
    const uint32_t n = s.bytesToProduce < kLh5WindowSize ? s.bytesToProduce : kLh5WindowSize;
    DecodeChunk(n, s.windowBuffer);
    if (CancelRequested()) return 1;
    while (EWriteFH(nullptr, 0, s.windowBuffer, n, s.outputHandle, nullptr) != 0)
      s.errorHandler("An error occured while attempting to decompress an output file.");
    if (s.progressFlag) ReportProgress();
    s.bytesToProduce -= n;
  }
  return 0;
}

const char* LookupMessage(uint32_t, ...) {
  // The code and the tagged arguments would select a text; this system has
  // one text for them all, and it ends the run.
  FatalError("Fatal error in Tarvex: Unable to complete installation");
}

void RaiseCondition(DecompressTextHandler handler, uint32_t code, uint32_t piece) {
  lastDecompressCondition.code = code;
  lastDecompressCondition.piece = piece;
  if (handler == nullptr) handler = DefaultDecompressHandler;
  handler(LookupMessage(code, kMessageTagEnd));
  // The handler cannot be reached: the lookup does not return.
  FatalError("Fatal error in Tarvex: Unable to complete installation");
}

void DefaultDecompressHandler(const char* text) {
  // The box's caption is the text of code 500; its lookup already ends the run.
  const char* caption = LookupMessage(kCodeDefaultCaption, kMessageTagEnd);
  MessageBoxA(mainWindow, text, caption, MB_OK | MB_ICONERROR);
  FatalError(text);
}

int CancelRequested() { return 0; }

void ReportProgress() {}

uint8_t* DecompressWindow() { return decompressor.windowBuffer; }

uint32_t DecompressReachedBeforeStart() { return decoderState.reachedBefore; }

DecompressStreamEnd DecompressLeftOver() {
  return DecompressStreamEnd{decoderState.pendingCopy, decoderState.symbolsLeft};
}

void DecompressReset() {
  InputClose();
  lastDecompressCondition = {};
}
