// The compressed input reader (see input.h).
//
// Fills are read with EReadFH without a context text: the reader reports its
// own conditions by code. The checks run over whole pieces, check pair
// included (a good piece gives 0); the check pairs are then closed up in place,
// so the decoder sees the stream bytes only.
#include "decompress/input.h"

#include <cstring>

#include "decompress/bit_input.h"
#include "decompress/decompress_internal.h"
#include "fileio/fileio.h"

TARVEX_PER_THREAD CompressedInput compressedInput = [] {
  CompressedInput in{};
  in.handle = INVALID_HANDLE_VALUE;
  return in;
}();

namespace {
// A segment whose size is not exact may be read this far beyond its size.
constexpr uint32_t kLooseSegmentSlack = kPieceBytes + 200;

uint32_t SubtractToZero(uint32_t value, uint32_t amount) {
  return value > amount ? value - amount : 0;
}

// The end of the input: the marker once, then code 41352 for every request.
int AnswerEnd() {
  CompressedInput& in = compressedInput;
  if (in.endAnswered) RaiseCondition(in.errorHandler, kCodeInputPastEnd);
  in.endAnswered = true;
  return kEndMarker;
}

// A failed piece check, numbered from 1 within the member.
void PieceFailed(uint32_t piece) {
  CompressedInput& in = compressedInput;
  if (in.escapeOnFailure) {
    RaiseCondition(in.messageHandler, kCodePieceEscape, piece);
    TakeEscape(*in.escape);
  }
  RaiseCondition(in.errorHandler, kCodePieceReported, piece);
}

// Verifies the pieces of a fill of n bytes and closes up their check pairs;
// the new fill count.
uint32_t CheckAndStripPieces(uint32_t n) {
  CompressedInput& in = compressedInput;
  uint32_t kept = 0;
  uint32_t piece = in.piecesBefore;
  for (uint32_t start = 0; start < n; start += kPieceBytes) {
    uint32_t length = n - start < kPieceBytes ? n - start : kPieceBytes;
    ++piece;
    if (length < 2) {
      // A piece of one byte cannot hold its check pair: it fails, and the fill
      // is refused even where a failed check would let decoding go on, since
      // removing the pair would leave less than nothing.
      PieceFailed(piece);
      TakeEscape(*in.escape);
    }
    if (!PieceChecksOut(in.buffer + start, length)) PieceFailed(piece);
    if (kept != start) std::memmove(in.buffer + kept, in.buffer + start, length - 2);
    kept += length - 2;
  }
  in.piecesBefore = piece;
  return kept;
}
}  // namespace

int InputOpen(HANDLE handle, uint8_t* buffer, uint32_t capacity, uint32_t totalAllowance,
              uint32_t segmentSize, DecompressTextHandler messageHandler,
              DecompressTextHandler errorHandler, DecompressInputSupplier supplier,
              uint8_t pieceChecks, uint8_t escapeOnFailure, EscapePoint* escape) {
  CompressedInput& in = compressedInput;
  if (in.setUp) {
    RaiseCondition(messageHandler, kCodeNestedInput);
    return 1;
  }
  in.escapeOnFailure = escapeOnFailure;
  in.escape = escape;
  in.handle = handle;
  in.buffer = buffer;
  in.capacity = capacity;
  in.totalAllowance = in.initialAllowance = totalAllowance;
  in.segmentSize = in.segmentLeft = segmentSize;
  in.readPosition = in.fillCount = 0;
  in.messageHandler = messageHandler;
  in.errorHandler = errorHandler;
  in.supplier = supplier;
  in.endAnswered = false;
  in.pieceChecks = pieceChecks;
  in.piecesBefore = 0;
  in.setUp = true;
  return 0;
}

int InputClose() {
  CompressedInput& in = compressedInput;
  if (!in.setUp) return 1;
  in.initialAllowance = 0;
  in.segmentSize = 0;
  in.readPosition = in.fillCount = 0;
  in.messageHandler = in.errorHandler = nullptr;
  in.supplier = nullptr;
  in.buffer = nullptr;
  in.capacity = 0;
  in.pieceChecks = in.escapeOnFailure = 0;
  in.escape = nullptr;
  in.handle = INVALID_HANDLE_VALUE;
  in.setUp = false;
  return 0;
}

int InputRefill() {
  CompressedInput& in = compressedInput;
  if (in.totalAllowance == 0) return AnswerEnd();

  if (in.segmentLeft == 0) {
    // Without a supplier there is no further segment: the input ends here.
    if (in.supplier == nullptr) return AnswerEnd();
    uint32_t scratch = 0;
    int32_t exact = 0;
    in.supplier(&in.handle, &in.segmentSize, &scratch, &exact);
    if (exact != 0) {
      in.totalAllowance = in.initialAllowance;
      bitInput.byteAllowance = in.segmentSize;
    } else {
      in.initialAllowance = in.totalAllowance = bitInput.byteAllowance =
          in.segmentSize + kLooseSegmentSlack;
    }
    in.segmentLeft = in.segmentSize;
  }

  uint32_t n = in.segmentLeft < in.capacity ? in.segmentLeft : in.capacity;
  // An empty segment has no first byte to hand out: the input ends here.
  if (n == 0) return AnswerEnd();
  uint32_t got = 0;
  if (EReadFH(&got, in.handle, in.buffer, n, nullptr) != 0 || got < n) {
    RaiseCondition(in.errorHandler, kCodeShortRead);
    return kEndMarker;
  }
  in.fillCount = n;
  in.readPosition = 1;  // the first byte goes out with this call
  in.segmentLeft -= n;
  in.totalAllowance = SubtractToZero(in.totalAllowance, n);
  const uint8_t first = in.buffer[0];
  if (in.pieceChecks) in.fillCount = CheckAndStripPieces(n);
  // A fill of one empty piece (its check pair alone) holds no stream byte:
  // its first byte is a check byte, not data. The stream goes on with the
  // next fill, or ends here.
  if (in.fillCount == 0) return InputRefill();
  return first;
}
