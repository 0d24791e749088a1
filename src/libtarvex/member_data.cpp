#include "libtarvex/member_data.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <vector>

#include "format/pieces.h"

namespace {
// Each thread has a decompressor of its own (see decompress.h); opening takes
// blocks of the core's allocator, whose table is shared, so opens and closes
// are made one at a time.
thread_local bool decoderOpen = false;
std::mutex allocatorLock;

HANDLE AsHandle(int fd) { return reinterpret_cast<HANDLE>(static_cast<intptr_t>(fd)); }

// The decoder's input: the file from the member's stored data on, read with
// pread in pieces of up to kStoredReadBytes (the file position is neither
// used nor moved), so that a small member costs one read. It reads beyond
// the stored data only where the decoder asks for more, as a read of the file
// would.
constexpr size_t kStoredReadBytes = 64 << 10;
thread_local std::atomic<uint64_t> inputAt{0};  // the next byte's file offset
struct StoredInput {
  int fd;
  uint64_t dataEnd;            // the end of the member's stored data
  std::vector<uint8_t>& read;  // bytes read ahead, from the file offset inputAt - used
  size_t used = 0;             // of read, taken by the decoder
};

bool ReadStored(void* context, HANDLE, uint8_t* into, uint32_t count) {
  StoredInput& in = *static_cast<StoredInput*>(context);
  while (count > 0) {
    if (in.used == in.read.size()) {
      const uint64_t at = inputAt.load(std::memory_order_relaxed);
      const uint64_t rest = at < in.dataEnd ? in.dataEnd - at : 0;
      const size_t n =
          std::max<size_t>(count, static_cast<size_t>(std::min<uint64_t>(rest, kStoredReadBytes)));
      in.read.resize(n);
      ssize_t got;
      do {
        got = pread(in.fd, in.read.data(), n, static_cast<off_t>(at));
      } while (got < 0 && errno == EINTR);
      in.read.resize(got > 0 ? static_cast<size_t>(got) : 0);
      in.used = 0;
      if (got <= 0) return false;
    }
    const size_t n = std::min<size_t>(count, in.read.size() - in.used);
    std::memcpy(into, in.read.data() + in.used, n);
    in.used += n;
    into += n;
    count -= static_cast<uint32_t>(n);
    inputAt.fetch_add(n, std::memory_order_relaxed);
  }
  return true;
}

MemberDataResult Fault(MemberDataFault fault, uint64_t count = 0) {
  MemberDataResult r;
  r.fault = fault;
  r.count = count;
  return r;
}

MemberDataResult CopyStored(int fd, uint64_t at, uint32_t size, DecompressSink sink) {
  uint8_t chunk[1 << 15];
  for (uint64_t left = size; left > 0;) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(left, sizeof chunk));
    const ssize_t got = pread(fd, chunk, n, static_cast<off_t>(at));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      MemberDataResult r = Fault(MemberDataFault::kCannotRead);
      r.readError = errno;
      return r;
    }
    if (got == 0) return Fault(MemberDataFault::kEndsInsideData);
    if (!sink.write(sink.context, chunk, static_cast<uint32_t>(got)))
      return Fault(MemberDataFault::kWriteFailed);
    at += static_cast<uint64_t>(got);
    left -= static_cast<uint64_t>(got);
  }
  return {};
}

MemberDataResult Decode(int fd, uint64_t dataAt, const MemberHeader& h, DecompressSink sink) {
  const uint32_t stored = h.storedSize;
  if (stored < 2) {
    if (stored == 0 && h.expandedSize == 0) return {};
    return Fault(MemberDataFault::kNoStoredData);
  }
  if (stored % kPieceBytes == 1) return Fault(MemberDataFault::kLoneLastByte);
  if (!MemberDataOpenDecoder()) return Fault(MemberDataFault::kDecoderSetup);
  uint32_t left = 0;
  DecompressRequest request =
      LoaderExpandRequest(AsHandle(fd), INVALID_HANDLE_VALUE, stored, h.expandedSize);
  request.compressedLeftOut = &left;
  request.sink = sink;
  thread_local std::vector<uint8_t> readAhead;
  readAhead.clear();
  inputAt.store(dataAt, std::memory_order_relaxed);
  StoredInput input{fd, dataAt + stored, readAhead};
  request.source = {ReadStored, &input};
  MemberDataResult r;
  r.decoded = h.expandedSize != 0;  // an empty member leaves the window as it was
  const DecompressResult result = Decompress(request);
  if (result.status == DecompressStatus::kWriteFailed) {
    r.fault = MemberDataFault::kWriteFailed;
    return r;
  }
  if (result.status != DecompressStatus::kDone) {
    r.fault = MemberDataFault::kDecoder;
    r.decoder = result.fault;
    return r;
  }
  r.reachedBefore = DecompressReachedBeforeStart() != 0;
  const uint64_t streamBytes = StreamBytesOf(stored);
  // An empty member is one bare check pair: nothing is decoded, and a stream
  // would be more than the member holds.
  if (h.expandedSize == 0) {
    if (streamBytes != 0) r.fault = MemberDataFault::kEmptyMemberHasStream, r.count = streamBytes;
    return r;
  }
  // The reader fetches exactly one byte past a well-ended stream; the check
  // bytes (two a piece) are counted in its allowance but never fetched.
  const uint64_t fetched = stored - left;
  const uint64_t now = inputAt.load(std::memory_order_relaxed);
  if (fetched < streamBytes + 1 || now != dataAt + stored) {
    r.fault = MemberDataFault::kStoredBytesUnused;
    r.count = fetched < streamBytes + 1 ? streamBytes + 1 - fetched : 0;
    return r;
  }
  // The stream must end where the expanded size does: its last block used
  // up, no match cut off. Otherwise the record's size drops what the stream
  // holds.
  const DecompressStreamEnd d = DecompressLeftOver();
  if (d.pendingCopy != 0) r.fault = MemberDataFault::kMatchBeyondEnd, r.count = d.pendingCopy;
  else if (d.symbolsLeft != 0) r.fault = MemberDataFault::kSymbolsLeft, r.count = d.symbolsLeft;
  return r;
}
}  // namespace

const std::atomic<uint64_t>* MemberDataPosition() { return &inputAt; }

bool MemberDataOpenDecoder() {
  if (decoderOpen) return true;
  DecompressRequest open = LoaderOpenRequest();
  open.bufferClass = 200;  // the largest input buffer: fewer reads
  open.quietAllocation = 1;
  std::lock_guard<std::mutex> one(allocatorLock);
  if (Decompress(open).status != DecompressStatus::kDone) return false;
  decoderOpen = true;
  return true;
}

bool MemberDataDecoderIsOpen() { return decoderOpen; }

void MemberDataCloseDecoder() {
  if (!decoderOpen) return;
  std::lock_guard<std::mutex> one(allocatorLock);
  Decompress(LoaderCloseRequest());
  decoderOpen = false;
}

MemberDataResult ReadMemberData(int fd, uint64_t dataAt, const MemberHeader& header,
                                DecompressSink sink) {
  switch (header.storageCode) {
    case kStorageStored:
      if (header.storedSize != header.expandedSize) return Fault(MemberDataFault::kStoredSizesDiffer);
      return CopyStored(fd, dataAt, header.storedSize, sink);
    case kStorageCompressed:
      return Decode(fd, dataAt, header, sink);
    case kStorageMarkedForDeletion:
      return Fault(MemberDataFault::kMarkedForDeletion);
    default:
      return Fault(MemberDataFault::kUnknownStorage);
  }
}
