// Reading and testing member records (their layout: format/member_record.h). Running the
// CRC over the checked bytes and the check value gives 0 for a good record.
//
// ReadMemberHeader reads the first 4 bytes quietly (the end of the library is
// an ordinary outcome), the other 37 with a context that makes a short read
// fatal. TestLibraryHeader probes quietly from 2 bytes after a candidate "RR"
// (the locator's use). Each reads into a record buffer of its own.
#include <cstring>

#include "diag/fatal.h"
#include "fileio/fileio.h"
#include "format/pe_image.h"
#include "library/records.h"

namespace {
constexpr unsigned kRecordBufferSize = 256;
// Each thread's own on the host, where redtool reads many files at once.
TARVEX_PER_THREAD uint8_t readRecordBuffer[kRecordBufferSize];  // ReadMemberHeader's
TARVEX_PER_THREAD uint8_t testRecordBuffer[kRecordBufferSize];  // TestLibraryHeader's
uint32_t libraryEnd = kNoLibraryEnd;

constexpr unsigned kRecordPrefix = kRecordDateTimeAt;  // signature, type, length

constexpr unsigned kEndTextCapacity = 500;
constexpr unsigned kFormatterLimit = 1024;  // what wsprintfA may write
}  // namespace

void SetLibraryEnd(uint32_t end) { libraryEnd = end; }

int ReadMemberHeader(HANDLE file, MemberHeader* header, const char* context) {
  if (libraryEnd != kNoLibraryEnd) {
    const uint32_t at = ESeekFH(file, 0, kSeekCurrent, nullptr, nullptr);
    if (at != kSeekFailed && (at >= libraryEnd || libraryEnd - at < kCertificateAlignment))
      return kRecordEnd;
  }
  std::memset(readRecordBuffer, 0, sizeof readRecordBuffer);
  uint8_t* record = readRecordBuffer;
  uint32_t got = 0;
  if (EReadFH(&got, file, record, kRecordPrefix, nullptr) != 0 || got < kRecordPrefix)
    return kRecordEnd;
  header->recordType = record[kRecordTypeAt];
  header->recordLength = record[kRecordLengthAt];
  if (!BeginsMemberRecord(record)) return kRecordNotRecord;

  const char* contextText = context ? context : "";
  // The rest of the record must be there: a short read ends the run with the
  // read message carrying this text. Formatted aside, then cut to its buffer.
  char formatted[kFormatterLimit];
  wsprintfA(formatted,
            "Corrupted file - The End Of File marker was encountered before it should have (the "
            "file is probably severely damaged)\n\nOperation aborted.\n\n%s",
            contextText);
  char endText[kEndTextCapacity];
  size_t n = std::strlen(formatted);
  if (n > kEndTextCapacity - 1) n = kEndTextCapacity - 1;
  std::memcpy(endText, formatted, n);
  endText[n] = '\0';
  EReadFH(nullptr, file, record + kRecordPrefix, header->recordLength - kRecordPrefix, endText);

  // The type comes before the check value: a damaged type byte is named.
  if (header->recordType != kMemberRecordType)
    FatalError(
        "Corrupted library file - Unknown record type %d.  This compressed file is unreadable "
        "beyond this point.\nOperation aborted.\n%s",
        static_cast<int>(header->recordType), contextText);
  if (!MemberRecordChecksOut(record)) {
    if (context == nullptr) return kRecordEnd;
    FatalError(
        "Corrupted library file header -- This compressed file is corrupted and unreadable "
        "beyond this point.\n\nOperation aborted.\n%s",
        context);
  }

  DecodeMemberRecord(record, header);
  return kRecordRead;
}

int TestLibraryHeader(HANDLE file) {
  std::memset(testRecordBuffer, 0, sizeof testRecordBuffer);
  uint8_t* record = testRecordBuffer;  // from the type on: the bytes after "RR"
  uint32_t got = 0;
  if (EReadFH(&got, file, record + kRecordTypeAt, 2, nullptr) != 0 || got < 2) return 1;
  if (record[kRecordLengthAt] != kMemberRecordSize) return 2;
  if (EReadFH(&got, file, record + kRecordPrefix, kMemberRecordSize - kRecordPrefix, nullptr) !=
          0 ||
      got < kMemberRecordSize - kRecordPrefix)
    return 1;
  if (record[kRecordTypeAt] != kMemberRecordType) return 2;
  return MemberRecordChecksOut(record) ? 0 : 2;
}
