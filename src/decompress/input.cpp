// The compressed input reader (see input.h).
//
// Fills are read through the expand call's source (by default the quiet file
// read, ReadFH, which reports nothing): the reader records its own
// conditions by code. The checks run over whole pieces, check pair
// included (a good piece gives 0); the check pairs are then closed up in place,
// so the decoder sees the stream bytes only.
#include "decompress/input.h"

#include <cstring>

#include "decompress/bit_input.h"
#include "decompress/decompress_internal.h"
#include "fileio/file_calls.h"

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
TARVEX_COLD int AnswerEnd() {
  CompressedInput& in = compressedInput;
  if (in.endAnswered) RaiseCondition(kCodeInputPastEnd);
  in.endAnswered = true;
  return kEndMarker;
}

// A coded condition of a fill: the fill is dropped and the end answered.
TARVEX_COLD int FillRefused(uint32_t code, uint32_t piece = 0) {
  CompressedInput& in = compressedInput;
  RaiseCondition(code, piece);
  in.fillCount = in.readPosition = 0;
  return kEndMarker;
}

// A failed piece check, numbered from 1 within the member. Either code ends
// the expand: the decoding does not go on over a damaged piece.
TARVEX_COLD int PieceFailed(uint32_t piece) {
  return FillRefused(compressedInput.escapeOnFailure ? kCodePieceEscape : kCodePieceReported,
                     piece);
}

bool ReadFill(uint32_t n) {
  CompressedInput& in = compressedInput;
  const DecompressSource& source = decompressor.source;
  if (source.read) return source.read(source.context, in.handle, in.buffer, n);
  uint32_t got = 0;
  return ReadFH(&got, in.handle, in.buffer, n) && got == n;
}

// Verifies the pieces of a fill of n bytes and closes up their check pairs;
// the new fill count, or false at the first piece that fails (a piece of one
// byte, which cannot hold its check pair, fails too).
bool CheckAndStripPieces(uint32_t n, uint32_t* kept) {
  CompressedInput& in = compressedInput;
  *kept = 0;
  uint32_t piece = in.piecesBefore;
  for (uint32_t start = 0; start < n; start += kPieceBytes) {
    uint32_t length = n - start < kPieceBytes ? n - start : kPieceBytes;
    ++piece;
    if (length < 2 || !PieceChecksOut(in.buffer + start, length)) {
      PieceFailed(piece);
      return false;
    }
    if (*kept != start) std::memmove(in.buffer + *kept, in.buffer + start, length - 2);
    *kept += length - 2;
  }
  in.piecesBefore = piece;
  return true;
}
}  // namespace

TARVEX_COLD int InputOpen(HANDLE handle, uint8_t* buffer, uint32_t capacity, uint32_t totalAllowance,
              uint32_t segmentSize, DecompressInputSupplier supplier, uint8_t pieceChecks,
              uint8_t escapeOnFailure) {
  CompressedInput& in = compressedInput;
  if (in.setUp) {
    RaiseCondition(kCodeNestedInput);
    return 1;
  }
  in.escapeOnFailure = escapeOnFailure;
  in.handle = handle;
  in.buffer = buffer;
  in.capacity = capacity;
  in.totalAllowance = in.initialAllowance = totalAllowance;
  in.segmentSize = in.segmentLeft = segmentSize;
  in.readPosition = in.fillCount = 0;
  in.supplier = supplier;
  in.endAnswered = false;
  in.pieceChecks = pieceChecks;
  in.piecesBefore = 0;
  in.setUp = true;
  return 0;
}

TARVEX_COLD int InputClose() {
  CompressedInput& in = compressedInput;
  if (!in.setUp) return 1;
  in.initialAllowance = 0;
  in.segmentSize = 0;
  in.readPosition = in.fillCount = 0;
  in.supplier = nullptr;
  in.buffer = nullptr;
  in.capacity = 0;
  in.pieceChecks = in.escapeOnFailure = 0;
  in.handle = INVALID_HANDLE_VALUE;
  in.setUp = false;
  return 0;
}

int InputRefill() {
  CompressedInput& in = compressedInput;
  if (DecodeFaulted()) return kEndMarker;  // the call is ending: nothing more is read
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
  if (!ReadFill(n)) return FillRefused(kCodeShortRead);
  in.fillCount = n;
  in.readPosition = 1;  // the first byte goes out with this call
  in.segmentLeft -= n;
  in.totalAllowance = SubtractToZero(in.totalAllowance, n);
  const uint8_t first = in.buffer[0];
  if (in.pieceChecks && !CheckAndStripPieces(n, &in.fillCount)) return kEndMarker;
  // A fill of one empty piece (its check pair alone) holds no stream byte:
  // its first byte is a check byte, not data. The stream goes on with the
  // next fill, or ends here.
  if (in.fillCount == 0) return InputRefill();
  return first;
}
