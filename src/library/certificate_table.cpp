// Finding the certificate table (see certificate_table.h): the MS-DOS header,
// then the PE headers up to the data directories, each read into a buffer of
// its own and handed to the PE reader.
#include "library/certificate_table.h"

#include "fileio/file_calls.h"

namespace {
// Up to count bytes at file offset at; the count read, 0 on a failure.
uint32_t ReadAt(HANDLE file, uint32_t at, uint8_t* buffer, uint32_t count) {
  uint32_t got = 0;
  if (SeekFH(file, at, kSeekBegin) != at || !ReadFH(&got, file, buffer, count))
    return 0;
  return got;
}
}  // namespace

CertificateTable FindCertificateTable(HANDLE file, uint32_t fileSize) {
  const CertificateTable none = {0, 0};
  uint8_t front[kMsDosHeaderSize];
  PeBytes bytes = {front, 0, 0, fileSize};
  if (fileSize < kMsDosHeaderSize) return none;
  bytes.count = ReadAt(file, 0, front, sizeof front);
  uint32_t peAt = 0;
  if (FindPeHeader(bytes, &peAt) != PeFault::kNone || peAt >= fileSize) return none;
  uint8_t head[kPeHeadersReadSize];
  const uint32_t wanted = fileSize - peAt < sizeof head ? fileSize - peAt : sizeof head;
  bytes = {head, peAt, ReadAt(file, peAt, head, wanted), fileSize};
  PeHeaders headers;
  if (ReadPeHeaders(bytes, peAt, &headers) != PeFault::kNone) return none;
  return PeCertificateTable(bytes, headers);
}
