// Fuzz target: a member record followed by stored data, read with
// ReadMemberHeader and expanded with Decompress as the loader does, under every
// setting of the request's flags.
//
// Input: one settings byte, then the bytes of a library file (a 41-byte member
// record and what follows it). The settings let the fuzzer past the checks it
// could not satisfy by chance: the record's check value can be made right, and
// the data can be framed into pieces with correct check values. The expanded
// size is held within what the stored bytes can produce (ExpandedBound) so
// that every input runs briefly.
//
// Checked besides the sanitizers: an expand that succeeds has produced every
// byte (expandedLeftOut 0) and written exactly those; one that returns a fault
// has left the decompressor ready for the next input (a fresh expand without
// a second open). A fatal report of the record reader comes back here through
// the fatal guard.
// Where the stream is known (no piece checks, or pieces framed here) the plain
// decoder (plain_decoder.h) decodes it too, from the same window: both must
// fail, or both give the same bytes. The target is built twice, once per width
// of the bit reader (decompress_fuzz_word32: the 32-bit buffer of the loader's
// build), so that the plain decoder checks both.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "decompress/decompress.h"
#include "plain_decoder.h"
#include "format/byte_order.h"
#include "format/pieces.h"
#include "library/records.h"
#include "winapi.h"

namespace {
enum Settings : uint8_t {
  kFixRecordCheck = 0x01,  // compute the record's check value
  kWithContext = 0x02,     // read the record with a context text
  kFramePieces = 0x04,     // frame the data into pieces with their check values
  kBlockChecks = 0x08,     // the request's blockChecks
  kEscape = 0x10,          // the request's escapeOnCheckFailure
  kExactSize = 0x20,       // the request's exactSize
  kKeepStoredSize = 0x40,  // keep the record's storedSize instead of the data's size
};
constexpr uint32_t kMaxExpanded = 1u << 18;
// What an input may expand to: its own size and a little more. Real streams
// expand further, but the decoders' paths are met within that too (a
// match across two chunks by inputs of some 7 KiB); beyond it both decoders
// only produce more of the same for longer: zeros past the allowance, or a
// code of no bits repeated.
constexpr uint32_t kExpansionPerByte = 1;
constexpr uint32_t kExpansionBase = 1024;
uint32_t ExpandedBound(size_t storedBytes) {
  const uint64_t bound = uint64_t{kExpansionPerByte} * storedBytes + kExpansionBase;
  return bound < kMaxExpanded ? static_cast<uint32_t>(bound) : kMaxExpanded;
}

int inputFile = -1;   // one memory file, rewritten for every input
int outputFile = -1;  // another for the expanded bytes

// What the plain decoder needs to know of the input in progress; static, as
// the record reader's fatal escape may land while it is set.
struct Comparison {
  bool wanted;
  const uint8_t* stream;
  size_t streamSize;
  uint64_t endMarkerAt, zerosFrom;
  uint32_t expandedSize;
  uint8_t window[8192];
};
Comparison comparison;

// Both decoders must agree: the real one failed (landed) or produced `got`.
void Compare(bool realFailed, const uint8_t* got, size_t gotSize) {
  if (!comparison.wanted) return;
  comparison.wanted = false;
  PlainDecoder plain{comparison.stream, comparison.streamSize, comparison.endMarkerAt,
                     comparison.zerosFrom};
  const bool plainOk =
      plain.Run(comparison.expandedSize,
                std::vector<uint8_t>(comparison.window, comparison.window + 8192));
  if (plainOk == realFailed) std::abort();  // one failed, the other did not
  if (plainOk && (plain.out.size() != gotSize ||
                  (gotSize != 0 && std::memcmp(plain.out.data(), got, gotSize) != 0)))
    std::abort();  // different bytes
}

HANDLE AsHandle(int fd) { return reinterpret_cast<HANDLE>(static_cast<intptr_t>(fd)); }

// The library file as the target builds it (2 MiB, kept between runs).
constexpr size_t kFileCapacity = 1u << 21;
uint8_t file[kFileCapacity];

void PutInput(const uint8_t* bytes, size_t size) {
  if (inputFile < 0) inputFile = memfd_create("fuzz-input", 0);
  for (size_t done = 0; done < size;) {
    ssize_t n = pwrite(inputFile, bytes + done, size - done, static_cast<off_t>(done));
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  // Cut to size after writing: the pages below stay, so nothing is freed and
  // taken again for every input.
  ftruncate(inputFile, static_cast<off_t>(size));
  lseek(inputFile, 0, SEEK_SET);
}

// Pieces of stream bytes and their check pair, written to out; the size. An
// empty stream makes no piece at all here (a stored size of 0).
size_t Frame(const uint8_t* data, size_t size, uint8_t* out) {
  size_t used = 0;
  for (size_t start = 0; start < size; start += kPieceStreamBytes) {
    const size_t n = size - start < kPieceStreamBytes ? size - start : kPieceStreamBytes;
    std::memcpy(out + used, data + start, n);
    WriteCheckValue(out + used + n, PieceCheck(data + start, static_cast<uint32_t>(n)));
    used += n + kPieceCheckBytes;
  }
  return used;
}

}  // namespace

static int RunOne(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static bool opened = false;
  comparison.wanted = false;
  if (!opened) {
    outputFile = memfd_create("fuzz-output", 0);
    Decompress(LoaderRequest(MODE_EXPAND | MODE_OPEN));
    opened = true;
  }

  const uint8_t settings = data[0];
  const uint8_t* framedFrom = nullptr;  // the stream inside the pieces framed here
  size_t framedSize = 0;
  // Room for the framing: two bytes per 4094.
  if (size - 1 > kFileCapacity / 2) return 0;
  size_t fileSize = size - 1;
  std::memcpy(file, data + 1, fileSize);
  if (fileSize >= kMemberRecordSize) {
    uint8_t* record = file;
    if (settings & kFramePieces) {
      static uint8_t payload[kFileCapacity];
      const size_t payloadSize = fileSize - kMemberRecordSize;
      std::memcpy(payload, record + kMemberRecordSize, payloadSize);
      fileSize = kMemberRecordSize + Frame(payload, payloadSize, record + kMemberRecordSize);
      framedFrom = payload;
      framedSize = payloadSize;
    }
    // A size far beyond what the stored bytes could carry would only make
    // both decoders produce the same bytes for longer (zeros past the
    // allowance, or a code of no bits); held within what the input can
    // produce, every run stays short.
    const uint32_t bound = ExpandedBound(fileSize - kMemberRecordSize);
    uint32_t expanded = ReadLe32(record + kRecordExpandedSizeAt);
    if (expanded > bound) WriteLe32(record + kRecordExpandedSizeAt, expanded % (bound + 1));
    if (!(settings & kKeepStoredSize))
      WriteLe32(record + kRecordStoredSizeAt, static_cast<uint32_t>(fileSize - kMemberRecordSize));
    if (settings & kFixRecordCheck) {
      uint16_t crc = kCrc16Start;
      Crc16Update(&crc, record + kRecordTypeAt, kRecordCheckedBytes);
      WriteCheckValue(record + kRecordCheckAt, crc);
    }
  }
  PutInput(file, fileSize);
  // The output is written from the start; what lies beyond from earlier
  // inputs is never read (below, exactly the bytes produced are).
  lseek(outputFile, 0, SEEK_SET);

  MemberHeader header = {};
  LibraryFault fault;
  if (ReadMemberHeader(AsHandle(inputFile), &header, (settings & kWithContext) ? "fuzz" : nullptr,
                       &fault) != kRecordRead)
    return 0;
  uint32_t compressedLeft = 0, expandedLeft = 1;
  DecompressRequest expand = LoaderRequest(MODE_EXPAND);
  expand.inputHandle = AsHandle(inputFile);
  expand.outputHandle = AsHandle(outputFile);
  expand.compressedSize = header.storedSize;
  expand.expandedSize = header.expandedSize;
  expand.exactSize = (settings & kExactSize) ? 1 : 0;
  expand.blockChecks = (settings & kBlockChecks) ? 1 : 0;
  expand.escapeOnCheckFailure = (settings & kEscape) ? 1 : 0;
  expand.compressedLeftOut = &compressedLeft;
  expand.expandedLeftOut = &expandedLeft;
  // The stream the decoder sees: the stored bytes without checks, or the
  // framed payload with them.
  const bool stored = header.storedSize == fileSize - kMemberRecordSize;
  const bool framed = (settings & kFramePieces) && (settings & kBlockChecks);
  if (stored && (framed || !(settings & kBlockChecks))) {
    comparison.wanted = true;
    comparison.stream = framed ? framedFrom : file + kMemberRecordSize;
    comparison.streamSize = framed ? framedSize : header.storedSize;
    comparison.endMarkerAt = comparison.streamSize;
    const uint64_t allowance = uint64_t{header.storedSize} + (expand.exactSize ? 0 : 4097);
    comparison.zerosFrom = allowance;
    // Exactly no stored bytes hold no stream: with bytes to produce, the end
    // marker and then the end of the input, never bytes of zeros.
    if (allowance == 0 && header.expandedSize != 0) comparison.zerosFrom = UINT64_MAX;
    comparison.expandedSize = header.expandedSize;
    std::memcpy(comparison.window, DecompressWindow(), kLh5WindowSize);
  }
  const DecompressResult result = Decompress(expand);
  if (result.status == DecompressStatus::kCondition) {
    Compare(true, nullptr, 0);
    return 0;
  }
  if (result.status != DecompressStatus::kDone || expandedLeft != 0 ||
      lseek(outputFile, 0, SEEK_CUR) != static_cast<off_t>(header.expandedSize))
    std::abort();  // produced short, or wrote other than the bytes produced
  if (comparison.wanted) {
    static uint8_t got[kMaxExpanded];
    ssize_t n = pread(outputFile, got, header.expandedSize, 0);
    Compare(false, got, n > 0 ? static_cast<size_t>(n) : 0);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return RunOne(data, size);
}
