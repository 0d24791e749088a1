// A member's data, read and checked in full: stored bytes copied, compressed
// ones decoded with every piece checked, and the stored data used exactly
// (the stream ends where the member's expanded size does, no stored byte left
// over). The bytes go to a sink the caller owns; every fault comes back as a
// value. libtarvex's reading of a member, and redtool's.
#pragma once
#include <atomic>
#include <cstdint>

#include "decompress/decompress.h"
#include "format/member_record.h"

enum class MemberDataFault : uint8_t {
  kNone,
  kCannotRead,           // the input could not be read (readError: errno)
  kEndsInsideData,       // the file ends inside the stored data
  kStoredSizesDiffer,    // a stored member whose stored and expanded sizes differ
  kMarkedForDeletion,    // storage code 9: never packed
  kUnknownStorage,       // a storage code other than 1, 9 and 11
  kNoStoredData,         // a compressed member with fewer than 2 stored bytes and bytes to make
  kLoneLastByte,         // the last piece is one byte: no room for its check value
  kDecoderSetup,         // the decoder could not get its memory
  kWriteFailed,          // the sink refused bytes
  kDecoder,              // the decoder met a coded condition (decoder below)
  kStoredBytesUnused,    // count: stored bytes the stream does not use
  kEmptyMemberHasStream, // count: stream bytes of a member that expands to nothing
  kMatchBeyondEnd,       // count: bytes of a match beyond the expanded size
  kSymbolsLeft,          // count: symbols of the last block beyond the expanded size
};

struct MemberDataResult {
  MemberDataFault fault = MemberDataFault::kNone;
  DecompressFault decoder = {0, 0};
  uint64_t count = 0;
  int readError = 0;
  bool decoded = false;        // the decoder's window was used
  bool reachedBefore = false;  // the stream reached before the member's first byte
};

// Reads the data of the member whose record is header, starting at file
// offset dataAt of fd, into sink. The calling thread's decompressor is
// opened on its first compressed member (MemberDataOpenDecoder) and stays
// open for the thread's next ones.
MemberDataResult ReadMemberData(int fd, uint64_t dataAt, const MemberHeader& header,
                                DecompressSink sink);
// The file offset of the next stored byte this thread's decoder takes, while
// it decodes a member: for a progress display, which may read it from any
// thread at any time (the counter is the thread's own and lives as long as
// the thread).
const std::atomic<uint64_t>* MemberDataPosition();
// Opens this thread's decompressor if it is not open; false when it cannot
// have its memory.
bool MemberDataOpenDecoder();
bool MemberDataDecoderIsOpen();
// Closes this thread's decompressor (its memory released) if it is open.
void MemberDataCloseDecoder();
