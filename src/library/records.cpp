// Reading and testing member records (their layout: format/member_record.h). Running the
// CRC over the checked bytes and the check value gives 0 for a good record.
//
// ReadMemberHeader reads the first 4 bytes (the end of the library is an
// ordinary outcome), then the other 37, whose absence is damage it returns.
// TestLibraryHeader probes quietly from 2 bytes after a candidate "RR"
// (the locator's use). Each reads into a record buffer of its own.
// ReadMemberHeaderFrom applies the same rules to bytes its caller has read
// already (a reader that takes many records in one read).
#include <cstring>

#include "fileio/file_calls.h"
#include "format/pe_image.h"
#include "library/records.h"

namespace {
constexpr unsigned kRecordBufferSize = 256;
// Each thread's own on the host, where redtool reads many files at once.
TARVEX_PER_THREAD uint8_t readRecordBuffer[kRecordBufferSize];  // ReadMemberHeader's
TARVEX_PER_THREAD uint8_t testRecordBuffer[kRecordBufferSize];  // TestLibraryHeader's
uint32_t libraryEnd = kNoLibraryEnd;

constexpr unsigned kRecordPrefix = kRecordDateTimeAt;  // signature, type, length
}  // namespace

void SetLibraryEnd(uint32_t end) { libraryEnd = end; }

namespace {
// What follows a record's first 4 bytes once all of it is at hand: its type,
// its check value, its fields.
int CheckWholeRecord(const uint8_t* record, MemberHeader* header, const char* context,
                     LibraryFault* fault) {
  // The type comes before the check value: a damaged type byte is named.
  if (header->recordType != kMemberRecordType) {
    fault->kind = LibraryFaultKind::kUnknownRecordType;
    fault->number = header->recordType;
    return kRecordFault;
  }
  if (!MemberRecordChecksOut(record)) {
    if (context == nullptr) return kRecordEnd;
    fault->kind = LibraryFaultKind::kBadCheckValue;
    return kRecordFault;
  }
  DecodeMemberRecord(record, header);
  return kRecordRead;
}
}  // namespace

int ReadMemberHeader(HANDLE file, MemberHeader* header, const char* context,
                     LibraryFault* fault) {
  if (libraryEnd != kNoLibraryEnd) {
    const uint32_t at = SeekFH(file, 0, kSeekCurrent);
    if (at != kSeekFailed && (at >= libraryEnd || libraryEnd - at < kCertificateAlignment))
      return kRecordEnd;
  }
  std::memset(readRecordBuffer, 0, sizeof readRecordBuffer);
  uint8_t* record = readRecordBuffer;
  uint32_t got = 0;
  if (!ReadFH(&got, file, record, kRecordPrefix) || got < kRecordPrefix) return kRecordEnd;
  header->recordType = record[kRecordTypeAt];
  header->recordLength = record[kRecordLengthAt];
  if (!BeginsMemberRecord(record)) return kRecordNotRecord;

  *fault = {};
  fault->text = context ? context : "";
  // The rest of the record must be there.
  if (!ReadFH(nullptr, file, record + kRecordPrefix, header->recordLength - kRecordPrefix)) {
    fault->kind = LibraryFaultKind::kRecordCutShort;
    return kRecordFault;
  }
  return CheckWholeRecord(record, header, context, fault);
}

int ReadMemberHeaderFrom(const uint8_t* bytes, uint32_t available, MemberHeader* header,
                         const char* context, LibraryFault* fault) {
  if (available < kRecordPrefix) return kRecordEnd;
  header->recordType = bytes[kRecordTypeAt];
  header->recordLength = bytes[kRecordLengthAt];
  if (!BeginsMemberRecord(bytes)) return kRecordNotRecord;
  *fault = {};
  fault->text = context ? context : "";
  if (available < header->recordLength) {
    fault->kind = LibraryFaultKind::kRecordCutShort;
    return kRecordFault;
  }
  return CheckWholeRecord(bytes, header, context, fault);
}

int TestLibraryHeader(HANDLE file) {
  std::memset(testRecordBuffer, 0, sizeof testRecordBuffer);
  uint8_t* record = testRecordBuffer;  // from the type on: the bytes after "RR"
  uint32_t got = 0;
  if (!ReadFH(&got, file, record + kRecordTypeAt, 2)) return 1;
  if (record[kRecordLengthAt] != kMemberRecordSize) return 2;
  if (!ReadFH(&got, file, record + kRecordPrefix, kMemberRecordSize - kRecordPrefix)) return 1;
  if (record[kRecordTypeAt] != kMemberRecordType) return 2;
  return MemberRecordChecksOut(record) ? 0 : 2;
}
