// The decompressor's entry: open, expand one member, close; the expand driver
// that produces chunks and hands them to the sink; the coded conditions and
// their text.
//
// A coded condition met anywhere below an expand call is recorded as the
// call's fault (decompress_internal.h); the calls between it and the expand
// call return at once, the expand call resets the input reader and returns
// the fault. Nothing here reports or ends the process: the loader's driver
// turns a fault into its fatal box.
#include <cstdarg>

#include "decompress/bit_input.h"
#include "decompress/block_decoder.h"
#include "decompress/decode_tables.h"
#include "decompress/decompress_internal.h"
#include "decompress/input.h"
#include "diag/memory.h"
#include "fileio/file_calls.h"

TARVEX_PER_THREAD DecompressorState decompressor;

namespace {
constexpr uint32_t kNotExactSlack = kPieceBytes + 1;  // allowance beyond an inexact size

bool IsBelowOne(HANDLE h) { return reinterpret_cast<intptr_t>(h) < 1; }
bool IsMinusOne(HANDLE h) { return reinterpret_cast<intptr_t>(h) == -1; }

DecompressResult Ended(DecompressStatus status) {
  DecompressResult result = {status, {}};
  if (status == DecompressStatus::kCondition) result.fault = decompressor.fault;
  return result;
}
TARVEX_COLD DecompressResult Refused(uint32_t code) {
  RaiseCondition(code);
  return Ended(DecompressStatus::kCondition);
}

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

TARVEX_COLD void Close() {
  DecompressorState& s = decompressor;
  if (s.inputBuffer == nullptr && s.reserveBuffer == nullptr) return;
  if (s.windowBuffer) EMemFree(&s.windowBuffer);
  if (s.inputBuffer) EMemFree(&s.inputBuffer);
  if (s.reserveBuffer) EMemFree(&s.reserveBuffer);
  FreeDecodeTables();
}

TARVEX_COLD DecompressResult Open(const DecompressRequest& request) {
  DecompressorState& s = decompressor;
  // A second open without a close leaves everything as it is.
  if (s.inputBuffer != nullptr || s.reserveBuffer != nullptr) return Ended(DecompressStatus::kDone);
  uint32_t size = 0;
  if (!BufferClassSize(request.bufferClass, &size)) return Refused(kCodeBadBufferClass);
  s.inputSize = s.reserveSize = size;
  // With a tag a failed allocation is the allocator's own report; a quiet
  // open gives the tags up and answers kNoMemory instead.
  const bool quiet = request.quietAllocation != 0;
  int failed = 0;
  if (s.windowBuffer == nullptr)
    failed |= EMemCalloc(&s.windowBuffer, kLh5WindowSize, 1, quiet ? nullptr : "press 3");
  if (!failed && (request.mode & MODE_EXPAND))
    failed |= EMemCalloc(&s.inputBuffer, s.inputSize, 1, quiet ? nullptr : "press 1");
  if (!failed && (request.mode & MODE_RESERVED))
    failed |= EMemCalloc(&s.reserveBuffer, s.reserveSize, 1, quiet ? nullptr : "press 2");
  if (!failed) failed |= AllocDecodeTables(quiet);
  if (failed) {
    if (s.windowBuffer) EMemFree(&s.windowBuffer);
    if (s.inputBuffer) EMemFree(&s.inputBuffer);
    if (s.reserveBuffer) EMemFree(&s.reserveBuffer);
    return Ended(DecompressStatus::kNoMemory);
  }
  return Ended(DecompressStatus::kDone);
}

TARVEX_COLD DecompressResult Expand(const DecompressRequest& request) {
  DecompressorState& s = decompressor;
  if (IsBelowOne(request.inputHandle) && request.inputSupplier == nullptr)
    return Refused(kCodeNoInput);
  // A sink of the caller's own needs no output handle.
  if (IsBelowOne(request.outputHandle) && request.outputSupplier == nullptr &&
      request.sink.write == nullptr)
    return Refused(kCodeNoOutput);

  uint32_t compressedSize = request.compressedSize;
  uint32_t expandedSize = request.expandedSize;
  int32_t exactSize = request.exactSize;
  s.inputHandle = INVALID_HANDLE_VALUE;
  if (IsMinusOne(request.inputHandle)) {
    request.inputSupplier(&s.inputHandle, &compressedSize, &expandedSize, &exactSize);
    // No input: nothing read or written.
    if (IsBelowOne(s.inputHandle)) return Ended(DecompressStatus::kNoInput);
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
    return Refused(kCodeInputPastEnd);

  DecompressStatus status = DecompressStatus::kCondition;
  if (InputOpen(s.inputHandle, s.inputBuffer, s.inputSize, bitInput.byteAllowance, compressedSize,
                request.inputSupplier, static_cast<uint8_t>(request.blockChecks),
                static_cast<uint8_t>(request.escapeOnCheckFailure)) == 0) {
    s.outputHandle = request.outputHandle;
    s.source = request.source;
    s.sink = request.sink;
    status = ExpandStream();
    InputClose();
  }
  if (request.compressedLeftOut) *request.compressedLeftOut = ByteAllowanceLeft();
  if (request.expandedLeftOut) *request.expandedLeftOut = s.bytesToProduce;
  return Ended(status);
}

bool WriteChunk(const uint8_t* bytes, uint32_t count) {
  const DecompressSink& sink = decompressor.sink;
  if (sink.write) return sink.write(sink.context, bytes, count);
  return WriteFH(nullptr, decompressor.outputHandle, bytes, count);
}
}  // namespace

TARVEX_COLD DecompressResult Decompress(const DecompressRequest& request) {
  DecompressorState& s = decompressor;
  s.fault = {};
  s.progressFlag = request.progressFlag;

  if (!(request.mode & MODE_OPEN)) {
    if (((request.mode & MODE_EXPAND) && s.inputBuffer == nullptr) ||
        ((request.mode & MODE_RESERVED) && s.reserveBuffer == nullptr))
      return Refused(kCodeNotOpenedFor);
  }
  if (request.mode & MODE_OPEN) return Open(request);
  if (request.mode & MODE_CLOSE) {
    Close();
    return Ended(DecompressStatus::kDone);
  }
  if (request.mode & MODE_EXPAND) return Expand(request);
  if (request.mode & MODE_RESERVED) return Ended(DecompressStatus::kDone);
  return Refused(kCodeNoMode);
}

DecompressStatus ExpandStream() {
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
    return DecodeFaulted() ? DecompressStatus::kCondition : DecompressStatus::kDone;
  }
  DecodeStart();
  if (DecodeFaulted()) return DecompressStatus::kCondition;
  DecompressStatus status = DecompressStatus::kDone;
  while (s.bytesToProduce > 0) {
    const uint32_t n = s.bytesToProduce < kLh5WindowSize ? s.bytesToProduce : kLh5WindowSize;
    const uint8_t* const chunk = DecodeChunk(n, s.windowBuffer);
    if (chunk == nullptr) return DecompressStatus::kCondition;  // the window is set
    if (CancelRequested()) {
      status = DecompressStatus::kCancelled;
      break;
    }
    if (!WriteChunk(chunk, n)) {
      status = DecompressStatus::kWriteFailed;
      break;
    }
    if (s.progressFlag) ReportProgress();
    s.bytesToProduce -= n;
  }
  DecodePublishWindow(s.windowBuffer);
  return status;
}

const char* LookupMessage(uint32_t, ...) {
  // The code and the tagged arguments would select a text; this system has
  // one text for them all.
  return "Fatal error in Tarvex: Unable to complete installation";
}

void RaiseCondition(uint32_t code, uint32_t piece) {
  DecompressFault& fault = decompressor.fault;
  if (fault.code != 0) return;  // the first condition ends the call
  fault.code = code;
  fault.piece = piece;
}

int CancelRequested() { return 0; }

void ReportProgress() {}

uint8_t* DecompressWindow() { return decompressor.windowBuffer; }

uint32_t DecompressReachedBeforeStart() { return decoderState.reachedBefore; }

DecompressStreamEnd DecompressLeftOver() {
  return DecompressStreamEnd{decoderState.pendingCopy, decoderState.symbolsLeft};
}
